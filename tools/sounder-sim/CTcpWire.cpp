#include "CTcpWire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace
{
constexpr std::size_t kBatchDatagrams = 64;

[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}
} // namespace

CTcpWire::CTcpWire(const std::string& address, const std::vector<int>& ports, double acceptTimeoutSec)
{
    in_addr bindTo{};
    if (::inet_pton(AF_INET, address.c_str(), &bindTo) != 1)
        throw std::invalid_argument("not an IPv4 address: " + address);
    for (int port : ports)
    {
        tagChannel channel;
        channel.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (channel.listenFd < 0)
            fail("socket");
        m_channels.push_back(channel);
        const int on = 1;
        ::setsockopt(channel.listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr = bindTo;
        at.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::bind(channel.listenFd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
            fail("bind " + address + ":" + std::to_string(port));
        if (::listen(channel.listenFd, 4) != 0)
            fail("listen");
        socklen_t len = sizeof at;
        ::getsockname(channel.listenFd, reinterpret_cast<sockaddr*>(&at), &len);
        m_channels.back().port = ntohs(at.sin_port);
        std::printf("LISTENING %d\n", m_channels.back().port);
    }
    std::fflush(stdout);
    acceptAll(acceptTimeoutSec);
}

CTcpWire::~CTcpWire()
{
    for (tagChannel& channel : m_channels)
    {
        if (channel.fd >= 0)
            ::close(channel.fd);
        ::close(channel.listenFd);
    }
}

void CTcpWire::acceptAll(double timeoutSec)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSec);
    for (tagChannel& channel : m_channels)
    {
        while (channel.fd < 0)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw std::runtime_error("no client connected to port " + std::to_string(channel.port));
            pollfd waiting{channel.listenFd, POLLIN, 0};
            if (::poll(&waiting, 1, static_cast<int>(left.count())) > 0)
                channel.fd = ::accept4(channel.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        }
        const int buffer = 8 * 1024 * 1024;
        ::setsockopt(channel.fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        channel.iovecs.reserve(kBatchDatagrams);
    }
}

void CTcpWire::send(int channel, const std::string& dgm)
{
    tagChannel& c = m_channels.at(static_cast<std::size_t>(channel) % m_channels.size());
    c.iovecs.push_back({const_cast<char*>(dgm.data()), dgm.size()});
    if (c.iovecs.size() >= kBatchDatagrams)
        flushChannel(c);
}

void CTcpWire::flush()
{
    for (tagChannel& channel : m_channels)
        flushChannel(channel);
}

void CTcpWire::flushChannel(tagChannel& c)
{
    std::size_t first = 0;
    while (first < c.iovecs.size())
    {
        msghdr message{};
        message.msg_iov = c.iovecs.data() + first;
        message.msg_iovlen = c.iovecs.size() - first;
        ssize_t written = ::sendmsg(c.fd, &message, MSG_NOSIGNAL);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            fail("write to the client of port " + std::to_string(c.port));
        }
        // Count whole datagrams; a partly written one continues from where it stopped.
        while (written > 0)
        {
            iovec& part = c.iovecs[first];
            const std::size_t step = std::min(static_cast<std::size_t>(written), part.iov_len);
            part.iov_base = static_cast<char*>(part.iov_base) + step;
            part.iov_len -= step;
            m_sentBytes += step;
            written -= static_cast<ssize_t>(step);
            if (part.iov_len == 0)
            {
                ++first;
                ++m_sentDatagrams;
            }
        }
    }
    c.iovecs.clear();
}
