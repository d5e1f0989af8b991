#include "CPlainUdpReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
constexpr int kBatch = 64;
constexpr int kMaxDatagram = 65536;
constexpr int kAskedBuffer = 32 * 1024 * 1024;
} // namespace

CPlainUdpReceiver::CPlainUdpReceiver()
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throw std::runtime_error("socket");
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &kAskedBuffer, sizeof kAskedBuffer);
    socklen_t len = sizeof m_granted;
    ::getsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &m_granted, &len);
    timeval timeout{0, 100000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
        throw std::runtime_error("bind");
    len = sizeof at;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &len);
    m_port = ntohs(at.sin_port);
    m_thread = std::thread(&CPlainUdpReceiver::run, this);
}

CPlainUdpReceiver::~CPlainUdpReceiver()
{
    m_stop = true;
    m_thread.join();
    ::close(m_fd);
}

void CPlainUdpReceiver::run()
{
    std::unique_ptr<char[]> buffers(new char[static_cast<size_t>(kBatch) * kMaxDatagram]);
    std::vector<iovec> iovecs(kBatch);
    std::vector<mmsghdr> messages(kBatch);
    for (int i = 0; i < kBatch; ++i)
    {
        iovecs[i] = {buffers.get() + static_cast<size_t>(i) * kMaxDatagram, kMaxDatagram};
        messages[i].msg_hdr.msg_iov = &iovecs[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    while (!m_stop)
    {
        const int n = ::recvmmsg(m_fd, messages.data(), kBatch, MSG_WAITFORONE, nullptr);
        if (n <= 0)
            continue; // time-out: look at the stop flag
        std::uint64_t bytes = 0;
        for (int i = 0; i < n; ++i)
            bytes += messages[i].msg_len;
        m_datagrams += static_cast<std::uint64_t>(n);
        m_bytes += bytes;
    }
}
