#include "makeXYZ_RT/CUdpDestination.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace
{
thread_local int t_lastError = 0;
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
    const ssize_t sent =
        ::sendto(m_fd, data, static_cast<size_t>(size), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    if (sent < 0)
    {
        t_lastError = errno;
        return -1;
    }
    return sent;
}

int CUdpDestination::error()
{
    return t_lastError;
}
