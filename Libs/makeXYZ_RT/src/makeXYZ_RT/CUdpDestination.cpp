#include "makeXYZ_RT/CUdpDestination.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>

#include <algorithm>
#include <cerrno>

namespace
{
thread_local int t_lastError = 0;
constexpr std::size_t kMessagesPerCall = 64;
}

CUdpDestination::~CUdpDestination()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void CUdpDestination::open(const QHostAddress& address, std::uint16_t port)
{
    bool ok = false;
    const quint32 ipv4 = address.toIPv4Address(&ok);
    m_address = htonl(ipv4);
    m_port = port;
    m_bValid = ok;
    if (m_fd < 0)
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

qint64 CUdpDestination::send(const char* data, qint64 size)
{
    if (m_fd < 0 || !m_bValid)
    {
        t_lastError = EDESTADDRREQ;
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    to.sin_addr.s_addr = m_address;
    const ssize_t sent = ::sendto(m_fd, data, static_cast<size_t>(size), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    if (sent < 0)
    {
        t_lastError = errno;
        return -1;
    }
    return sent;
}

std::size_t CUdpDestination::sendMany(const QByteArray* const* datagrams, std::size_t count)
{
    if (m_fd < 0 || !m_bValid)
    {
        t_lastError = EDESTADDRREQ;
        return 0;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    to.sin_addr.s_addr = m_address;
    mmsghdr messages[kMessagesPerCall];
    iovec parts[kMessagesPerCall];
    std::size_t sent = 0;
    while (sent < count)
    {
        const std::size_t n = std::min(count - sent, kMessagesPerCall);
        for (std::size_t i = 0; i < n; ++i)
        {
            const QByteArray& dgm = *datagrams[sent + i];
            parts[i] = {const_cast<char*>(dgm.constData()), static_cast<std::size_t>(dgm.size())};
            messages[i] = mmsghdr{};
            messages[i].msg_hdr.msg_name = &to;
            messages[i].msg_hdr.msg_namelen = sizeof to;
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int done = ::sendmmsg(m_fd, messages, static_cast<unsigned>(n), MSG_NOSIGNAL);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
        {
            t_lastError = done < 0 ? errno : EIO;
            return sent;
        }
        sent += static_cast<std::size_t>(done);
    }
    return sent;
}

int CUdpDestination::error()
{
    return t_lastError;
}
