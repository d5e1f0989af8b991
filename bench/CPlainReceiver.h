#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

// The benchmark's plain receiver, the yardstick of the program: one thread reads the stream
// (UDP on 127.0.0.1 with recvmmsg, or one TCP connection) and either only counts it or also
// writes each datagram (each read, for TCP) to a file itself, in that thread.
class CPlainReceiver
{
public:
    enum class ETransport
    {
        UDP, // listens on 127.0.0.1:port
        TCP, // connects to 127.0.0.1:port
    };

    // `outFile` empty: count only.
    CPlainReceiver(ETransport transport, int port, const std::string& outFile);
    ~CPlainReceiver();
    CPlainReceiver(const CPlainReceiver&) = delete;
    CPlainReceiver& operator=(const CPlainReceiver&) = delete;

    unsigned short port() const { return m_port; }
    std::uint64_t datagrams() const { return m_datagrams; }
    std::uint64_t bytes() const { return m_bytes; }
    // TCP: the sender has closed the connection and everything is read.
    bool ended() const { return m_ended; }
    // Stops reading and closes the file; the counts are final afterwards.
    void stop();

private:
    void openFile(const std::string& outFile);
    void openUdp();
    void openTcp();
    void runUdp();
    void runTcp();

    int m_fd = -1;
    unsigned short m_port = 0;
    bool m_tcp = false;
    std::FILE* m_out = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    std::atomic<std::uint64_t> m_datagrams{0};
    std::atomic<std::uint64_t> m_bytes{0};
    std::thread m_thread;
};
