#pragma once

#include "CWire.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <vector>

// UDP to a unicast address or a multicast group, one socket per channel on base port + channel.
// Multicast goes out of the interface `multicastIf` with loop-back on and the given TTL (0 keeps
// it on this machine). Datagrams are sent in batches (sendmmsg).
class CUdpWire : public CWire
{
public:
    CUdpWire(const std::string& address, int basePort, int channels, const std::string& multicastIf, int ttl);
    ~CUdpWire() override;

    void send(int channel, const std::string& dgm) override;
    void flush() override;

private:
    struct tagChannel
    {
        int fd = -1;
        sockaddr_in to{};
        std::vector<mmsghdr> messages;
        std::vector<iovec> iovecs;
        std::size_t bytes = 0;
    };

    void flushChannel(tagChannel& channel);

    std::vector<tagChannel> m_channels;
};
