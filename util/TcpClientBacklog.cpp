#include "util/TcpClientBacklog.h"

#include <cstdlib>

std::size_t tcpClientBacklogLimit()
{
    const char* text = std::getenv("QRX_TCP_CLIENT_BACKLOG");
    if (!text || !*text)
        return kDefaultTcpClientBacklog;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*end != '\0' || value == 0 || text[0] == '-')
        return kDefaultTcpClientBacklog;
    return std::size_t(value);
}
