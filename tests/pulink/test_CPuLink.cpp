#include "CountingFsm.h"
#include "MulticastTestNet.h"

#include "MessageDefragDemo/CMessageReceive.h"
#include "platform/NetworkAdapters.h"
#include "pulink/CPuLink.h"
#include "pulink/PuQueues.h"
#include "tests/support/DatagramBuilder.h"
#include "tests/support/PortLease.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

constexpr auto kDeadline = 30s;

// A datagram of a generic type whose body names its run and number.
std::string tagged(char run, std::uint32_t number)
{
    qrxtest::DatagramBuilder builder(std::string("#TG") + run);
    builder.appendLE<std::uint32_t>(number);
    return builder.build();
}

int udpSocket()
{
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

using linktest::MulticastSender;

class CPuLinkTest : public ::testing::Test
{
protected:
    static constexpr const char* kGroup = "239.255.41.7";

    void SetUp() override
    {
        platform::setAdapterLister([] { return std::vector<platform::tagAdapterAddress>{{"lo", "127.0.0.1"}}; });
        m_base = m_ports.port(); // the link's ports: base to base + 2, base + 100 and + 101
    }

    void TearDown() override
    {
        m_link.reset();
        platform::setAdapterLister({});
    }

    tagPuLinkConfig udp(int multiSocket, const std::string& slave = "") const
    {
        tagPuLinkConfig config;
        config.multicastAddress = kGroup;
        config.basePort = m_base;
        config.multiSocket = multiSocket;
        config.slaveAddress = slave;
        return config;
    }

    // Starts a run and waits until it has opened `sockets` sockets; its generation.
    std::uint64_t startRun(const tagPuLinkConfig& config, int sockets)
    {
        std::string error;
        EXPECT_TRUE(m_link->start(config, error)) << error;
        const std::uint64_t generation = m_link->generation();
        EXPECT_EQ(m_link->waitOpened(generation, kDeadline), sockets);
        return generation;
    }

    // Number of posted datagrams with this body tag.
    size_t countRun(char run, size_t from = 0) const
    {
        size_t n = 0;
        const auto posted = m_fsm.posted();
        for (size_t i = from; i < posted.size(); ++i)
            n += posted[i].bytes.compare(4, 4, std::string("#TG") + run) == 0;
        return n;
    }

    qrxtest::PortLease m_ports;
    int m_base = 0;
    CountingFsm m_fsm;
    std::shared_ptr<CMessageReceive> m_engine = std::make_shared<CMessageReceive>(0);
    std::unique_ptr<CPuLink> m_link = std::make_unique<CPuLink>(&m_fsm, m_engine);
    MulticastSender m_sender{kGroup};
};

TEST_F(CPuLinkTest, RunReceivesUntilItsStopRequest)
{
    const std::uint64_t run = startRun(udp(0), 1);
    for (std::uint32_t i = 0; i < 20; ++i)
        m_sender.send(m_base, tagged('A', i));
    ASSERT_TRUE(m_fsm.waitFor(20));
    const auto posted = m_fsm.posted();
    for (std::uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(posted[i].bytes, tagged('A', i)) << i;

    m_link->requestStop();
    ASSERT_TRUE(m_link->waitEnded(run, kDeadline));
    // Sent to the stopped run's port, then to the next run's: only the latter arrives.
    for (std::uint32_t i = 0; i < 10; ++i)
        m_sender.send(m_base, tagged('B', i));
    tagPuLinkConfig next = udp(0);
    next.basePort = m_base + 1;
    startRun(next, 1);
    m_sender.send(m_base + 1, tagged('C', 0));
    ASSERT_TRUE(m_fsm.waitFor(21));
    EXPECT_EQ(countRun('B'), 0u);
    EXPECT_EQ(m_fsm.count(), 21u);
}

// A restart right after the stop request: the request ends the old run only, the new run keeps
// receiving, and every datagram is posted once.
TEST_F(CPuLinkTest, RestartOnTheSamePortPostsEachDatagramOnce)
{
    const std::uint64_t first = startRun(udp(0), 1);
    for (int restart = 0; restart < 5; ++restart)
    {
        m_link->requestStop();
        const std::uint64_t next = startRun(udp(0), 1);
        EXPECT_TRUE(m_link->waitEnded(next - 1, 0ms)) << "a restart waits for the old run";
        EXPECT_FALSE(m_link->waitEnded(next, 0ms));
    }
    EXPECT_EQ(m_link->generation(), first + 5);
    constexpr std::uint32_t kCount = 200;
    for (std::uint32_t i = 0; i < kCount; ++i)
        m_sender.send(m_base, tagged('A', i));
    m_sender.send(m_base, tagged('Z', 0));
    ASSERT_TRUE(m_fsm.waitFor(kCount + 1));
    EXPECT_EQ(m_fsm.count(), kCount + 1);
    EXPECT_EQ(countRun('A'), kCount);
}

TEST_F(CPuLinkTest, StopRequestBeforeTheRunWaitsStillStopsIt)
{
    std::string error;
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(m_link->start(udp(1), error)) << error;
        m_link->requestStop();
        EXPECT_TRUE(m_link->waitEnded(m_link->generation(), kDeadline)) << i;
    }
}

// The second run adds the second unit: the consumers of queues 4 and 5 find no marker left over.
TEST_F(CPuLinkTest, RestartAddingTheSecondUnitReceivesOnAllFivePorts)
{
    startRun(udp(1), 3);
    m_link->requestStop();
    startRun(udp(1, "127.0.0.1"), 5);
    const std::vector<int> offsets = {0, 1, 2, 100, 101};
    for (std::uint32_t i = 0; i < offsets.size(); ++i)
        m_sender.send(m_base + offsets[i], tagged('A', i));
    ASSERT_TRUE(m_fsm.waitFor(offsets.size()));
    std::vector<bool> seen(offsets.size());
    for (const CountingFsm::Posted& p : m_fsm.posted())
        for (std::uint32_t i = 0; i < offsets.size(); ++i)
            seen[i] = seen[i] || p.bytes == tagged('A', i);
    EXPECT_EQ(seen, std::vector<bool>(offsets.size(), true));
}

// A socket that cannot bind is left out; the run keeps the others and still stops on request.
TEST_F(CPuLinkTest, SocketThatCannotOpenIsLeftOut)
{
    const int blocker = udpSocket(); // without address reuse: the link cannot bind P+1
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<unsigned short>(m_base + 1));
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    const std::uint64_t run = startRun(udp(1), 2);
    m_sender.send(m_base, tagged('A', 0));
    m_sender.send(m_base + 2, tagged('A', 2));
    ASSERT_TRUE(m_fsm.waitFor(2));
    m_link->requestStop();
    EXPECT_TRUE(m_link->waitEnded(run, kDeadline));
    ::close(blocker);

    tagPuLinkConfig noGroup = udp(0);
    noGroup.multicastAddress.clear(); // a first start without an address row
    const std::uint64_t empty = startRun(noGroup, 0);
    m_link->requestStop();
    EXPECT_TRUE(m_link->waitEnded(empty, kDeadline));
}

// Datagrams that arrive while a run stops are posted before its thread ends, or not at all:
// nothing of the stopped run reaches the state machine once the next run runs.
TEST_F(CPuLinkTest, NothingOfAStoppedRunIsPostedLater)
{
    const std::uint64_t first = startRun(udp(0), 1);
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        MulticastSender sender(kGroup);
        for (std::uint32_t i = 0; flooding; ++i)
        {
            sender.send(m_base, tagged('A', i));
            if (i % 100 == 99)
                std::this_thread::sleep_for(1ms); // pacing, so the kernel buffer never overflows
        }
    });
    ASSERT_TRUE(m_fsm.waitFor(500));
    m_link->requestStop();
    ASSERT_TRUE(m_link->waitEnded(first, kDeadline));
    for (int queue = 1; queue <= 5; ++queue)
        EXPECT_EQ(puQueues(queue).size(), 0) << "queue " << queue << " holds nothing for the next run";
    const size_t atEnd = m_fsm.count();
    tagPuLinkConfig next = udp(0);
    next.basePort = m_base + 2;
    startRun(next, 1);
    for (std::uint32_t i = 0; i < 50; ++i)
        m_sender.send(m_base + 2, tagged('B', i));
    ASSERT_TRUE(m_fsm.waitFor(atEnd + 50));
    flooding = false;
    flood.join();
    EXPECT_EQ(countRun('A', atEnd), 0u);
    EXPECT_EQ(countRun('B', atEnd), 50u);
}

TEST_F(CPuLinkTest, RefusedBasePortStartsNothing)
{
    tagPuLinkConfig config = udp(1);
    config.basePort = 65534;
    std::string error;
    EXPECT_FALSE(m_link->start(config, error));
    EXPECT_NE(error.find("65536"), std::string::npos) << error;
    EXPECT_EQ(m_link->generation(), 0u);

    // A refused restart still ends the run before it.
    const std::uint64_t run = startRun(udp(0), 1);
    EXPECT_FALSE(m_link->start(config, error));
    EXPECT_TRUE(m_link->waitEnded(run, 0ms));
}

TEST_F(CPuLinkTest, DestructorEndsTheRun)
{
    startRun(udp(1, "127.0.0.1"), 5);
    m_link.reset(); // joins the run; the sanitizers see no leak
    m_sender.send(m_base, tagged('A', 0));
    EXPECT_EQ(m_fsm.count(), 0u);
}
} // namespace
