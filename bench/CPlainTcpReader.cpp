#include "CPlainTcpReader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

CPlainTcpReader::CPlainTcpReader(unsigned short port)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int buffer = 64 * 1024 * 1024;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    {
        ::close(m_fd);
        throw std::runtime_error("connect to the simulator");
    }
    m_thread = std::thread(&CPlainTcpReader::run, this);
}

CPlainTcpReader::~CPlainTcpReader()
{
    ::shutdown(m_fd, SHUT_RDWR);
    m_thread.join();
    ::close(m_fd);
}

void CPlainTcpReader::run()
{
    constexpr size_t kChunk = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    for (;;)
    {
        const ssize_t n = ::recv(m_fd, buffer.get(), kChunk, 0);
        if (n <= 0)
            break;
        count(buffer.get(), static_cast<std::size_t>(n));
        m_bytes += static_cast<std::uint64_t>(n);
    }
    m_ended = true;
}

void CPlainTcpReader::count(const char* data, std::size_t len)
{
    while (len > 0)
    {
        if (m_recordLeft > 0)
        {
            const std::size_t step = std::min<std::uint64_t>(m_recordLeft, len);
            m_recordLeft -= step;
            data += step;
            len -= step;
            if (m_recordLeft == 0)
                ++m_records;
            continue;
        }
        m_size[m_sizeFill++] = static_cast<unsigned char>(*data++);
        --len;
        if (m_sizeFill == 4)
        {
            const std::uint64_t size =
                m_size[0] | m_size[1] << 8 | m_size[2] << 16 | std::uint64_t(m_size[3]) << 24;
            m_sizeFill = 0;
            m_recordLeft = size > 4 ? size - 4 : 0;
            if (m_recordLeft == 0)
                ++m_records;
        }
    }
}
