#pragma once
// One UDP destination with a socket opened once and reused for every datagram (a socket per
// datagram would only change the source port). A send on a datagram socket is one whole
// datagram per call, so the dispatcher and the distributor's thread may send at once.

#include <QHostAddress>

#include <cstddef>
#include <cstdint>

class QByteArray;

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
    // Sends datagrams[0..count) in order, up to 64 per call (sendmmsg); returns how many went
    // before the first that failed (see error()), `count` when all went.
    std::size_t sendMany(const QByteArray* const* datagrams, std::size_t count);
    // errno of the last failed send on this thread.
    static int error();

    // Whether the sender logs a failed send to this destination (set before any send).
    void setReportsFailures(bool reports) { m_bReportsFailures = reports; }
    bool reportsFailures() const { return m_bReportsFailures; }

private:
    int m_fd = -1;
    std::uint32_t m_address = 0; // network order
    std::uint16_t m_port = 0;
    bool m_bValid = false;
    bool m_bReportsFailures = false;
};
