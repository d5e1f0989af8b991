#pragma once

#include "CWire.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <vector>

// UDP to a unicast address or a multicast group, one socket per channel on base port + channel.
// Multicast goes out of the interface `multicastIf` with loop-back on and the given TTL (0 keeps
// it on this machine). Datagrams are sent in batches (sendmmsg). With `segment` on, a run of
// equal-sized datagrams (the last may be shorter) goes down in one message that the kernel cuts
// into those datagrams (UDP_SEGMENT): the same datagrams arrive, at a fraction of the sender's cost.
class CUdpWire : public CWire
{
public:
    CUdpWire(const std::string& address, int basePort, int channels, const std::string& multicastIf, int ttl,
             bool segment = false);
    ~CUdpWire() override;

    void send(int channel, const std::string& dgm) override;
    void flush() override;

private:
    struct tagChannel
    {
        int fd = -1;
        sockaddr_in to{};
        std::vector<iovec> iovecs; // one datagram each, in order
        std::size_t bytes = 0;
        // Built per flush: one message per datagram, or per run when segmenting.
        std::vector<mmsghdr> messages;
        std::vector<std::size_t> firstDgm; // of each message
        std::vector<char> controls;        // a UDP_SEGMENT control block per message
    };

    void flushChannel(tagChannel& channel);
    void buildMessages(tagChannel& channel) const;
    // Datagrams from `first` that go in one message.
    std::size_t runLength(const tagChannel& channel, std::size_t first) const;

    std::vector<tagChannel> m_channels;
    bool m_segment = false;
};
