#include "NimbaraConnector/CLowDelaySockets.h"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>

namespace
{

struct tagDirCloser
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool connectedTo(int fd, const QHostAddress& peer, quint16 port)
{
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return false;
    sockaddr_storage address{};
    length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    const auto* raw = reinterpret_cast<const sockaddr*>(&address);
    if (raw->sa_family != AF_INET && raw->sa_family != AF_INET6)
        return false;
    const quint16 peerPort = raw->sa_family == AF_INET
                                 ? ntohs(reinterpret_cast<const sockaddr_in*>(raw)->sin_port)
                                 : ntohs(reinterpret_cast<const sockaddr_in6*>(raw)->sin6_port);
    return peerPort == port && QHostAddress(raw).isEqual(peer, QHostAddress::TolerantConversion);
}

} // namespace

int CLowDelaySockets::apply(const QHostAddress& peer, quint16 port)
{
    const std::unique_ptr<DIR, tagDirCloser> fds(::opendir("/proc/self/fd"));
    if (!fds)
        return 0;
    const int listingFd = ::dirfd(fds.get());
    int set = 0;
    while (const dirent* entry = ::readdir(fds.get()))
    {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == listingFd || !connectedTo(static_cast<int>(fd), peer, port))
            continue;
        int noDelay = 0;
        socklen_t length = sizeof noDelay;
        if (::getsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length) != 0 || noDelay)
            continue;
        noDelay = 1;
        if (::setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) == 0)
            ++set;
    }
    return set;
}
