#pragma once
// The senders a command socket takes datagrams from: loopback, plus configured addresses.

#include <boost/asio/ip/address.hpp>

#include <string>
#include <vector>

namespace ua::pusockudp
{

class CSenderAllowList
{
public:
    // allowed: comma-separated IP addresses; blanks around entries are ignored, and entries that
    // are no IP address are left out and listed by rejectedEntries().
    explicit CSenderAllowList(const std::string& allowed);

    // The list of the setting QRX_COMMAND_ALLOW (empty when unset).
    static CSenderAllowList fromEnvironment();

    bool allows(const boost::asio::ip::address& sender) const;
    const std::vector<std::string>& rejectedEntries() const { return m_rejected; }

private:
    std::vector<boost::asio::ip::address> m_allowed;
    std::vector<std::string> m_rejected;
};

} // namespace ua::pusockudp
