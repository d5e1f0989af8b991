// Leased test ports: distinct blocks above the ephemeral range, and never a block with a port
// some socket holds.
#include "tests/support/PortLease.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <vector>

namespace
{

using qrxtest::PortLease;

// A UDP socket bound to 127.0.0.1:port for the object's life.
class BoundUdp
{
public:
    explicit BoundUdp(uint16_t port) : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(port);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    }
    ~BoundUdp() { ::close(m_fd); }
    bool bound() const { return m_bound; }

private:
    int m_fd;
    bool m_bound = false;
};

TEST(PortLease, LeasesHeldAtOnceAreDistinctBlocksOutsideTheEphemeralRange)
{
    std::vector<std::unique_ptr<PortLease>> leases;
    std::set<uint16_t> firsts;
    for (int i = 0; i < 8; ++i)
    {
        leases.push_back(std::make_unique<PortLease>());
        const int first = leases.back()->port();
        EXPECT_GE(first, 61000);
        EXPECT_LE(first + PortLease::BLOCK, 65536);
        EXPECT_EQ((first - 61000) % PortLease::BLOCK, 0);
        firsts.insert(leases.back()->port());
    }
    EXPECT_EQ(firsts.size(), leases.size());
}

TEST(PortLease, ABlockWithABoundPortIsPassedOver)
{
    auto lease = std::make_unique<PortLease>();
    const uint16_t first = lease->port();
    BoundUdp squatter(static_cast<uint16_t>(first + PortLease::BLOCK - 1));
    ASSERT_TRUE(squatter.bound());
    lease.reset();
    const PortLease next;
    EXPECT_NE(next.port(), first);
}

TEST(PortLease, UdpPortBoundReadsTheKernelsTables)
{
    const PortLease lease;
    EXPECT_FALSE(qrxtest::udpPortBound(lease.port()));
    {
        const BoundUdp socket(lease.port());
        ASSERT_TRUE(socket.bound());
        EXPECT_TRUE(qrxtest::udpPortBound(lease.port()));
    }
    EXPECT_FALSE(qrxtest::udpPortBound(lease.port()));
}

} // namespace
