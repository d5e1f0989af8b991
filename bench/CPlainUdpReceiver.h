#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// The baseline: a UDP socket on 127.0.0.1 read with recvmmsg into a counter, nothing else.
class CPlainUdpReceiver
{
public:
    CPlainUdpReceiver();
    ~CPlainUdpReceiver();

    unsigned short port() const { return m_port; }
    int grantedBuffer() const { return m_granted; }
    std::uint64_t datagrams() const { return m_datagrams; }
    std::uint64_t bytes() const { return m_bytes; }

private:
    void run();

    int m_fd = -1;
    unsigned short m_port = 0;
    int m_granted = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_datagrams{0};
    std::atomic<std::uint64_t> m_bytes{0};
    std::thread m_thread;
};
