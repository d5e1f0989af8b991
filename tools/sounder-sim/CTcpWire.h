#pragma once

#include "CWire.h"

#include <sys/uio.h>

#include <vector>

// The processing unit's TCP ports: listens on each (port 0 takes a free one), prints
// "LISTENING <port>" for each, waits for one client per port and writes the datagrams to it as
// they are (each datagram is led by its own size).
class CTcpWire : public CWire
{
public:
    CTcpWire(const std::string& address, const std::vector<int>& ports, double acceptTimeoutSec);
    ~CTcpWire() override;

    void send(int channel, const std::string& dgm) override;
    void flush() override;

private:
    struct tagChannel
    {
        int listenFd = -1;
        int fd = -1;
        int port = 0;
        std::vector<iovec> iovecs;
    };

    void acceptAll(double timeoutSec);
    void flushChannel(tagChannel& channel);

    std::vector<tagChannel> m_channels;
};
