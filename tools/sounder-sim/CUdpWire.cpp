#include "CUdpWire.h"

#include <arpa/inet.h>
#include <netinet/udp.h>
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
constexpr std::size_t kMaxSegments = 64;         // the kernel's bound per segmented send
constexpr std::size_t kMaxSegmentedBytes = 65507; // one UDP payload
constexpr std::size_t kControlSpace = CMSG_SPACE(sizeof(std::uint16_t));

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
                   int ttl, bool segment)
    : m_segment(segment)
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
    if (c.iovecs.size() >= kBatchDatagrams || c.bytes >= kBatchBytes)
        flushChannel(c);
}

void CUdpWire::flush()
{
    for (tagChannel& channel : m_channels)
        flushChannel(channel);
}

std::size_t CUdpWire::runLength(const tagChannel& c, std::size_t first) const
{
    if (!m_segment)
        return 1;
    const std::size_t size = c.iovecs[first].iov_len;
    std::size_t n = 1;
    std::size_t total = size;
    while (first + n < c.iovecs.size() && n < kMaxSegments)
    {
        const std::size_t next = c.iovecs[first + n].iov_len;
        if (next > size || total + next > kMaxSegmentedBytes)
            break;
        ++n;
        total += next;
        if (next < size)
            break; // only the last segment may be shorter
    }
    return n;
}

void CUdpWire::buildMessages(tagChannel& c) const
{
    c.messages.clear();
    c.firstDgm.clear();
    for (std::size_t first = 0; first < c.iovecs.size(); first += runLength(c, first))
        c.firstDgm.push_back(first);
    c.messages.resize(c.firstDgm.size());
    c.controls.assign(c.messages.size() * kControlSpace, 0);
    c.firstDgm.push_back(c.iovecs.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i)
    {
        msghdr& header = c.messages[i].msg_hdr;
        header = msghdr{};
        header.msg_name = &c.to;
        header.msg_namelen = sizeof c.to;
        header.msg_iov = &c.iovecs[c.firstDgm[i]];
        header.msg_iovlen = c.firstDgm[i + 1] - c.firstDgm[i];
        if (header.msg_iovlen < 2)
            continue;
        header.msg_control = c.controls.data() + i * kControlSpace;
        header.msg_controllen = kControlSpace;
        cmsghdr* control = CMSG_FIRSTHDR(&header);
        control->cmsg_level = SOL_UDP;
        control->cmsg_type = UDP_SEGMENT;
        control->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
        const auto segment = static_cast<std::uint16_t>(header.msg_iov[0].iov_len);
        std::memcpy(CMSG_DATA(control), &segment, sizeof segment);
    }
}

void CUdpWire::flushChannel(tagChannel& c)
{
    buildMessages(c);
    std::size_t done = 0;
    while (done < c.messages.size())
    {
        const int sent =
            ::sendmmsg(c.fd, c.messages.data() + done, static_cast<unsigned>(c.messages.size() - done), 0);
        if (sent < 0)
        {
            if (errno == EINTR)
                continue;
            m_failedDatagrams += c.firstDgm[done + 1] - c.firstDgm[done]; // lost; go on with the next
            ++done;
            continue;
        }
        for (std::size_t d = c.firstDgm[done]; d < c.firstDgm[done + static_cast<std::size_t>(sent)]; ++d)
            m_sentBytes += c.iovecs[d].iov_len;
        m_sentDatagrams += c.firstDgm[done + static_cast<std::size_t>(sent)] - c.firstDgm[done];
        done += static_cast<std::size_t>(sent);
    }
    c.iovecs.clear();
    c.bytes = 0;
}
