#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

// The TCP baseline: reads a stream from 127.0.0.1:port and counts its bytes and records (each led
// by its size), nothing else.
class CPlainTcpReader
{
public:
    explicit CPlainTcpReader(unsigned short port);
    ~CPlainTcpReader();

    std::uint64_t bytes() const { return m_bytes; }
    std::uint64_t records() const { return m_records; }
    bool ended() const { return m_ended; }

private:
    void run();
    void count(const char* data, std::size_t len);

    int m_fd = -1;
    std::atomic<std::uint64_t> m_bytes{0};
    std::atomic<std::uint64_t> m_records{0};
    std::uint64_t m_recordLeft = 0; // bytes of the current record still to come
    unsigned char m_size[4] = {};
    std::size_t m_sizeFill = 0;
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};
