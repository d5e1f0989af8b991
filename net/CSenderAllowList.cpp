#include "net/CSenderAllowList.h"

#include "util/StringUtils.h"

#include <algorithm>
#include <cstdlib>

namespace ua::pusockudp
{

CSenderAllowList::CSenderAllowList(const std::string& allowed)
{
    for (const std::string& part : splitString(allowed, ','))
    {
        const std::string entry = trimChars(part, kWhitespace);
        if (entry.empty())
            continue;
        boost::system::error_code ec;
        const boost::asio::ip::address address = boost::asio::ip::make_address(entry, ec);
        if (ec)
            m_rejected.push_back(entry);
        else
            m_allowed.push_back(address);
    }
}

CSenderAllowList CSenderAllowList::fromEnvironment()
{
    const char* value = std::getenv("QRX_COMMAND_ALLOW");
    return CSenderAllowList(value ? value : "");
}

bool CSenderAllowList::allows(const boost::asio::ip::address& sender) const
{
    return sender.is_loopback() || std::find(m_allowed.begin(), m_allowed.end(), sender) != m_allowed.end();
}

} // namespace ua::pusockudp
