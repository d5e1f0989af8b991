#include "net/UdpReceiveSetup.h"

#include "platform/NetworkAdapters.h"

#include <boost/asio/ip/multicast.hpp>
#include <boost/system/system_error.hpp>

namespace ua::pusockudp
{
namespace
{

using boost::asio::ip::udp;

[[noreturn]] void throwFor(const boost::system::error_code& ec, const char* operation)
{
    throw boost::system::system_error(ec, operation);
}

} // namespace

void bindForReceive(udp::socket& socket, const udp::endpoint& listen, const StatusReport& report)
{
    boost::system::error_code ec;
    if (listen.port() != 0)
    {
        report("Set reuse_address to true");
        socket.set_option(udp::socket::reuse_address(true), ec);
        if (ec)
            throwFor(ec, "set_option");
    }
    report("Bind to input port " + std::to_string(listen.port()));
    socket.bind(listen, ec);
    if (ec)
        throwFor(ec, "bind");
    report("Bound to input port");
}

void joinMulticastGroup(udp::socket& socket, const boost::asio::ip::address& group, const StatusReport& report)
{
    if (!group.is_v4() || !group.to_v4().is_multicast())
    {
        report("Adress is not multicast or IPv6. Not supported");
        return;
    }
    for (const platform::tagAdapterAddress& adapter : platform::multicastAdapters())
    {
        report("Join group " + group.to_string() + " on " + adapter.name + " " + adapter.ipv4);
        boost::system::error_code ec;
        const boost::asio::ip::address_v4 local = boost::asio::ip::make_address_v4(adapter.ipv4, ec);
        if (!ec)
            socket.set_option(boost::asio::ip::multicast::join_group(group.to_v4(), local), ec);
        if (ec)
            throwFor(ec, "set_option");
    }
}

} // namespace ua::pusockudp
