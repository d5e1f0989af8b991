#pragma once

#include <log4cplus/logger.h>

#include <set>
#include <string>

// The TCP client's status reports in the link's log. While the link is down the client repeats
// the same reports on every attempt ("Client: Failed to connect to ...", "Reconnecting to
// server: ..." every 5 s); each of them is logged the first time only, so the log shows each
// change of the link's state once. "Client: Connected to ..." ends the down time: the next loss
// and the attempts after it are logged again. Levels: a connection and a reconnect at INFO, a
// failed connect, a lost connection and a bad length at WARN, anything else at ERROR.
// Used by one client's I/O strand only.
class CTcpLinkLog
{
public:
    explicit CTcpLinkLog(log4cplus::Logger logger);

    void report(const std::string& text);

private:
    log4cplus::Logger m_logger;
    std::set<std::string> m_loggedWhileDown; // reports logged since the last connection
};
