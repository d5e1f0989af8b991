#pragma once
// One UDP destination with a socket opened once and reused for every datagram (a socket per
// datagram would only change the source port). A send on a datagram socket is one whole
// datagram per call, so the dispatcher and the distributor's thread may send at once.

#include <QHostAddress>

#include <cstdint>

class CUdpDestination
{
public:
    CUdpDestination() = default;
    ~CUdpDestination();
    CUdpDestination(const CUdpDestination&) = delete;
    CUdpDestination& operator=(const CUdpDestination&) = delete;

    // Sets the destination (IPv4) and opens the socket; call before any send, from one thread.
    void open(const QHostAddress& address, std::uint16_t port);

    // The bytes written, or -1 (no socket, no IPv4 destination, or the send failed; see error()).
    qint64 send(const char* data, qint64 size);
    // errno of the last failed send on this thread.
    static int error();

private:
    int m_fd = -1;
    std::uint32_t m_address = 0; // network order
    std::uint16_t m_port = 0;
    bool m_bValid = false;
};
