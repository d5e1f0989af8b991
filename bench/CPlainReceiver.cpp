#include "bench/CPlainReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
constexpr int kBatch = 32;
constexpr std::size_t kSlot = 65536;
constexpr int kBuffer = 32 * 1024 * 1024;
constexpr std::size_t kFileBuffer = 1 << 20;

sockaddr_in loopback(unsigned short port)
{
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
    return at;
}
} // namespace

CPlainReceiver::CPlainReceiver(ETransport transport, int port, const std::string& outFile)
    : m_port(static_cast<unsigned short>(port))
{
    openFile(outFile);
    if (transport == ETransport::UDP)
        openUdp();
    else
        openTcp();
}

void CPlainReceiver::openUdp()
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // As large a buffer as the program asks for, beyond rmem_max when privileged.
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &kBuffer, sizeof kBuffer) != 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &kBuffer, sizeof kBuffer);
    const timeval timeout{0, 100000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const sockaddr_in at = loopback(m_port);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
        throw std::runtime_error("plain receiver: bind");
    m_thread = std::thread(&CPlainReceiver::runUdp, this);
}

void CPlainReceiver::openTcp()
{
    m_tcp = true;
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = loopback(m_port);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        throw std::runtime_error("plain receiver: connect");
    m_thread = std::thread(&CPlainReceiver::runTcp, this);
}

CPlainReceiver::~CPlainReceiver()
{
    stop();
}

void CPlainReceiver::openFile(const std::string& outFile)
{
    if (outFile.empty())
        return;
    m_out = std::fopen(outFile.c_str(), "wb");
    if (m_out == nullptr)
        throw std::runtime_error("plain receiver: cannot write " + outFile);
    std::setvbuf(m_out, nullptr, _IOFBF, kFileBuffer);
}

void CPlainReceiver::stop()
{
    m_stop = true;
    if (m_fd >= 0 && m_tcp)
        ::shutdown(m_fd, SHUT_RDWR); // wakes the reader; the UDP one wakes by its time-out
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_out != nullptr)
        std::fclose(m_out);
    m_out = nullptr;
}

void CPlainReceiver::runUdp()
{
    std::unique_ptr<char[]> buffers(new char[kBatch * kSlot]);
    std::vector<iovec> iov(kBatch);
    std::vector<mmsghdr> msgs(kBatch);
    for (int i = 0; i < kBatch; ++i)
    {
        iov[i] = {buffers.get() + static_cast<std::size_t>(i) * kSlot, kSlot};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    while (!m_stop)
    {
        const int got = ::recvmmsg(m_fd, msgs.data(), kBatch, MSG_WAITFORONE, nullptr);
        for (int i = 0; i < got; ++i)
        {
            if (m_out != nullptr)
                std::fwrite(iov[i].iov_base, 1, msgs[i].msg_len, m_out);
            m_bytes.fetch_add(msgs[i].msg_len, std::memory_order_relaxed);
        }
        if (got > 0)
            m_datagrams.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
    }
}

void CPlainReceiver::runTcp()
{
    std::unique_ptr<char[]> buffer(new char[kSlot * 4]);
    for (;;)
    {
        const ssize_t got = ::recv(m_fd, buffer.get(), kSlot * 4, 0);
        if (got <= 0)
        {
            m_ended = got == 0;
            return;
        }
        if (m_out != nullptr)
            std::fwrite(buffer.get(), 1, static_cast<std::size_t>(got), m_out);
        m_bytes.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
    }
}
