#include "tests/support/PortLease.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace qrxtest
{
namespace
{

constexpr int FIRST_PORT = 61000; // the ephemeral range ends at 60999
constexpr int BLOCKS = (65536 - FIRST_PORT) / PortLease::BLOCK;
constexpr auto WAIT = std::chrono::seconds(120);

// The local ports in the kernel's tables: "  sl  local_address ..." with the address ending in
// ":PORT" (hex).
std::set<uint16_t> boundPorts(std::initializer_list<const char*> tables)
{
    std::set<uint16_t> ports;
    for (const char* table : tables)
    {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // heading
        while (std::getline(in, line))
        {
            std::istringstream fields(line);
            std::string slot, local;
            fields >> slot >> local;
            const std::size_t colon = local.rfind(':');
            if (colon != std::string::npos)
                ports.insert(static_cast<uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16)));
        }
    }
    return ports;
}

// The block's holder: an abstract socket, gone with its process however that ends.
int holdBlock(int block)
{
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    const std::string name = "qrx-test-ports-" + std::to_string(block);
    std::memcpy(at.sun_path + 1, name.data(), name.size()); // sun_path[0] == 0: abstract
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), length) == 0)
        return fd;
    ::close(fd);
    return -1;
}

bool blockFree(uint16_t first, const std::set<uint16_t>& bound)
{
    const auto next = bound.lower_bound(first);
    return next == bound.end() || *next >= first + PortLease::BLOCK;
}

} // namespace

PortLease::PortLease()
{
    const auto deadline = std::chrono::steady_clock::now() + WAIT;
    do
    {
        for (int block = 0; block < BLOCKS; ++block)
        {
            // Held first, then checked: a socket left over from an earlier holder's program
            // (a TCP time-wait among them) makes the block unusable for now.
            const auto first = static_cast<uint16_t>(FIRST_PORT + block * BLOCK);
            if ((m_fd = holdBlock(block)) < 0)
                continue;
            if (blockFree(first, boundPorts({"/proc/net/udp", "/proc/net/udp6", "/proc/net/tcp", "/proc/net/tcp6"})))
            {
                m_port = first;
                return;
            }
            ::close(m_fd);
            m_fd = -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    throw std::runtime_error("no test port block came free");
}

PortLease::~PortLease()
{
    ::close(m_fd);
}

bool udpPortBound(uint16_t port)
{
    return boundPorts({"/proc/net/udp", "/proc/net/udp6"}).count(port) != 0;
}

} // namespace qrxtest
