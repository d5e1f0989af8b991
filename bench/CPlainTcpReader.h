#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// The TCP baseline: reads a stream from 127.0.0.1:port into a byte counter.
class CPlainTcpReader
{
public:
    explicit CPlainTcpReader(unsigned short port);
    ~CPlainTcpReader();

    std::uint64_t bytes() const { return m_bytes; }
    bool ended() const { return m_ended; }

private:
    void run();

    int m_fd = -1;
    std::atomic<std::uint64_t> m_bytes{0};
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};
