#include "pulink/CTcpLinkLog.h"

#include <array>
#include <string_view>
#include <utility>

namespace
{
const char CONNECTED[] = "Client: Connected to ";

bool startsWith(const std::string& text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

log4cplus::LogLevel levelOf(const std::string& text)
{
    static const std::array<std::pair<const char*, log4cplus::LogLevel>, 5> levels = {{
        {"Reconnecting to server: ", log4cplus::INFO_LOG_LEVEL},
        {"Client: Failed to connect to ", log4cplus::WARN_LOG_LEVEL},
        {"Client: Error in do_read_", log4cplus::WARN_LOG_LEVEL},
        {"Client: Invalid datagram length ", log4cplus::WARN_LOG_LEVEL},
        {CONNECTED, log4cplus::INFO_LOG_LEVEL},
    }};
    for (const auto& [prefix, level] : levels)
        if (startsWith(text, prefix))
            return level;
    return log4cplus::ERROR_LOG_LEVEL;
}
} // namespace

CTcpLinkLog::CTcpLinkLog(log4cplus::Logger logger) : m_logger(std::move(logger)) {}

void CTcpLinkLog::report(const std::string& text)
{
    if (startsWith(text, CONNECTED))
        m_loggedWhileDown.clear();
    else if (!m_loggedWhileDown.insert(text).second)
        return;
    m_logger.log(levelOf(text), text, __FILE__, __LINE__, __func__);
}
