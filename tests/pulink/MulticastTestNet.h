#pragma once
// Multicast on this machine only, for the link's tests: a sender out of 127.0.0.1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace linktest
{

// Sends to a multicast group out of 127.0.0.1, so nothing leaves this machine.
class MulticastSender
{
public:
    explicit MulticastSender(const std::string& group) : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        in_addr local{};
        ::inet_pton(AF_INET, "127.0.0.1", &local);
        ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local);
        const unsigned char loop = 1;
        ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
        m_to.sin_family = AF_INET;
        ::inet_pton(AF_INET, group.c_str(), &m_to.sin_addr);
    }
    ~MulticastSender() { ::close(m_fd); }
    MulticastSender(const MulticastSender&) = delete;
    MulticastSender& operator=(const MulticastSender&) = delete;

    void send(int port, const std::string& dgm)
    {
        m_to.sin_port = htons(static_cast<unsigned short>(port));
        if (::sendto(m_fd, dgm.data(), dgm.size(), 0, reinterpret_cast<sockaddr*>(&m_to), sizeof m_to) !=
            static_cast<ssize_t>(dgm.size()))
            throw std::runtime_error("multicast send failed");
    }

private:
    int m_fd;
    sockaddr_in m_to{};
};

} // namespace linktest
