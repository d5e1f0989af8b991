#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Where the datagrams go. send() queues a datagram whose bytes stay unchanged until flush().
class CWire
{
public:
    virtual ~CWire() = default;
    virtual void send(int channel, const std::string& dgm) = 0;
    virtual void flush() = 0;
    // Sends whatever is still held; the counters are final afterwards.
    virtual void finish() { flush(); }

    std::uint64_t sentDatagrams() const { return m_sentDatagrams; }
    std::uint64_t sentBytes() const { return m_sentBytes; }
    std::uint64_t failedDatagrams() const { return m_failedDatagrams; }

protected:
    std::uint64_t m_sentDatagrams = 0;
    std::uint64_t m_sentBytes = 0;
    std::uint64_t m_failedDatagrams = 0;
};
