#pragma once
// A UDP listener on 127.0.0.1 for the products' fixed ports (tests that use it hold the
// system_ports lock).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace qrxtest
{

class LoopbackUdpListener
{
public:
    explicit LoopbackUdpListener(int port = 0) : m_fd(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(std::uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
            throw std::runtime_error("cannot bind UDP port " + std::to_string(port));
    }
    ~LoopbackUdpListener() { ::close(m_fd); }
    // The bound port (a free one when constructed with 0).
    std::uint16_t port() const
    {
        sockaddr_in addr{};
        socklen_t len = sizeof(addr);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }
    // The next datagram that begins with `prefix`; others are skipped.
    std::optional<std::string> receive(const std::string& prefix, std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            std::optional<std::string> dgm = receive(left);
            if (!dgm || dgm->rfind(prefix, 0) == 0)
                return dgm;
        }
    }
    LoopbackUdpListener(const LoopbackUdpListener&) = delete;
    LoopbackUdpListener& operator=(const LoopbackUdpListener&) = delete;

    // The next datagram, or nothing within `timeout`.
    std::optional<std::string> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        timeval tv{};
        tv.tv_sec = long(timeout.count() / 1000);
        tv.tv_usec = long(timeout.count() % 1000) * 1000;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (n < 0)
            return std::nullopt;
        return std::string(buffer, std::size_t(n));
    }

private:
    int m_fd;
};

} // namespace qrxtest
