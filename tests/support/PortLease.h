#pragma once
// Test ports leased host-wide. The ports lie above the kernel's ephemeral range, so no socket
// bound to port 0 is ever given one, and each block is held by an abstract unix-domain socket
// named after it, so two test processes (of one build tree or two) never hold the same block.
// A port picked by binding port 0 and letting go could be handed to another socket before the
// program under test binds it; a leased one cannot.

#include <cstdint>

namespace qrxtest
{

class PortLease
{
public:
    static constexpr int BLOCK = 128; // the most ports one lease spans

    // Ports [port(), port() + BLOCK) of which none is bound now; waits for a lease to end when
    // every block is held, and throws std::runtime_error when none comes free in time.
    PortLease();
    ~PortLease();
    PortLease(const PortLease&) = delete;
    PortLease& operator=(const PortLease&) = delete;

    uint16_t port() const { return m_port; }

private:
    int m_fd = -1; // the abstract socket that holds the block
    uint16_t m_port = 0;
};

// Whether some socket of this host holds the UDP port (read from the kernel's socket tables,
// never by binding a probe, which would make the program's own bind of it fail at that moment).
bool udpPortBound(uint16_t port);

} // namespace qrxtest
