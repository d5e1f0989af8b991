#pragma once
// Steps both UDP receivers (the socket library's and the processing-unit link's) take to open
// for reception, with the status texts they report. Each throws boost::system::system_error
// named by the operation ("set_option", "bind"). The receive buffer stays each receiver's own:
// they judge the granted size differently.

#include <boost/asio/ip/udp.hpp>

#include <functional>
#include <string>

namespace ua::pusockudp
{

using StatusReport = std::function<void(const std::string&)>;

// Binds the open `socket` to `listen`. Address reuse is set except for port 0: then the kernel
// could hand out a port another reusing socket holds, and that socket would take our datagrams.
void bindForReceive(boost::asio::ip::udp::socket& socket, const boost::asio::ip::udp::endpoint& listen,
                    const StatusReport& report);

// Joins `group` on every multicast adapter; an address that is no IPv4 multicast group is
// reported and joins nothing.
void joinMulticastGroup(boost::asio::ip::udp::socket& socket, const boost::asio::ip::address& group,
                        const StatusReport& report);

} // namespace ua::pusockudp
