#include "CUdpWire.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace
{
constexpr std::size_t kBatchDatagrams = 64;
constexpr std::size_t kBatchBytes = 256 * 1024;
constexpr int kSendBuffer = 4 * 1024 * 1024;

[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

in_addr parseAddress(const std::string& text)
{
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1)
        throw std::invalid_argument("not an IPv4 address: " + text);
    return address;
}
} // namespace

CUdpWire::CUdpWire(const std::string& address, int basePort, int channels, const std::string& multicastIf,
                   int ttl)
{
    const in_addr to = parseAddress(address);
    const bool multicast = IN_MULTICAST(ntohl(to.s_addr));
    for (int ch = 0; ch < channels; ++ch)
    {
        tagChannel channel;
        channel.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (channel.fd < 0)
            fail("socket");
        m_channels.push_back(std::move(channel));
        tagChannel& c = m_channels.back();
        ::setsockopt(c.fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
        if (multicast)
        {
            const in_addr out = parseAddress(multicastIf);
            const unsigned char loop = 1;
            const unsigned char hops = static_cast<unsigned char>(ttl);
            if (::setsockopt(c.fd, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out) != 0 ||
                ::setsockopt(c.fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0 ||
                ::setsockopt(c.fd, IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof hops) != 0)
                fail("multicast options");
        }
        c.to.sin_family = AF_INET;
        c.to.sin_addr = to;
        c.to.sin_port = htons(static_cast<std::uint16_t>(basePort + ch));
        c.messages.reserve(kBatchDatagrams);
        c.iovecs.reserve(kBatchDatagrams);
    }
}

CUdpWire::~CUdpWire()
{
    for (tagChannel& channel : m_channels)
        ::close(channel.fd);
}

void CUdpWire::send(int channel, const std::string& dgm)
{
    tagChannel& c = m_channels.at(static_cast<std::size_t>(channel) % m_channels.size());
    c.iovecs.push_back({const_cast<char*>(dgm.data()), dgm.size()});
    c.bytes += dgm.size();
    mmsghdr message{};
    c.messages.push_back(message);
    if (c.messages.size() >= kBatchDatagrams || c.bytes >= kBatchBytes)
        flushChannel(c);
}

void CUdpWire::flush()
{
    for (tagChannel& channel : m_channels)
        flushChannel(channel);
}

void CUdpWire::flushChannel(tagChannel& c)
{
    for (std::size_t i = 0; i < c.messages.size(); ++i)
    {
        msghdr& header = c.messages[i].msg_hdr;
        header.msg_name = &c.to;
        header.msg_namelen = sizeof c.to;
        header.msg_iov = &c.iovecs[i];
        header.msg_iovlen = 1;
    }
    std::size_t done = 0;
    while (done < c.messages.size())
    {
        const int sent =
            ::sendmmsg(c.fd, c.messages.data() + done, static_cast<unsigned>(c.messages.size() - done), 0);
        if (sent < 0)
        {
            if (errno == EINTR)
                continue;
            ++m_failedDatagrams; // this datagram is lost; go on with the next
            ++done;
            continue;
        }
        for (int i = 0; i < sent; ++i)
            m_sentBytes += c.iovecs[done + static_cast<std::size_t>(i)].iov_len;
        m_sentDatagrams += static_cast<std::uint64_t>(sent);
        done += static_cast<std::size_t>(sent);
    }
    c.messages.clear();
    c.iovecs.clear();
    c.bytes = 0;
}
