#include "fsm/CQueueBudget.h"

#include "LinkFixture.h"
#include "net/CTcpClient.h"
#include "tests/support/DatagramBuilder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr std::uint16_t kModel = 611;
constexpr std::uint8_t kSerial = 7;

// A position datagram whose header time names it, so order and wholeness can be read back.
std::string spoNumbered(int n)
{
    qrxtest::SpoSpec spec;
    spec.header = qrxtest::DgmHeaderSpec{0, kSerial, kModel, 1700000000u + static_cast<std::uint32_t>(n), 0};
    return qrxtest::makeSpo(spec);
}

class QueueBudgetTest : public LinkFixture
{
protected:
    void TearDown() override
    {
        LinkFixture::TearDown();
        CQueueBudget::instance().reset(CQueueBudget::limitFromEnv());
    }

    // With the machine held, a peer on a TCP socket interface writes `count` records made by
    // `make`; the caller joins the returned writer after releasing the machine.
    std::thread holdAndStream(TcpPeer& peer, int count, std::function<std::string(int)> make)
    {
        m_fsm.hold();
        openTcp(3, peer.port()).setSounderFilter(kModel, kSerial);
        peer.accept();
        return std::thread(
            [&peer, count, make]
            {
                for (int n = 0; n < count; ++n)
                    peer.write(make(n));
            });
    }

    // Reading paused, then after the release: every record, whole and in order, nothing dropped.
    void expectAllAfterRelease(std::thread& writer, int count, const std::function<std::string(int)>& make)
    {
        EXPECT_LT(m_fsm.count(), static_cast<std::size_t>(count)) << "reading paused";
        m_fsm.release();
        writer.join();
        ASSERT_TRUE(m_fsm.waitFor(count));
        EXPECT_EQ(CQueueBudget::instance().dropped(), 0u);
        const std::vector<CountingFsm::Posted> posted = m_fsm.posted();
        for (int n = 0; n < count; ++n)
            ASSERT_EQ(posted[static_cast<std::size_t>(n)].bytes, make(n)) << n;
    }
};

// A machine that stands still while UDP datagrams arrive: past the bound each new one is
// dropped and counted, the count is logged; once released, what it took is whole and in order
// and later datagrams pass again.
TEST_F(QueueBudgetTest, HeldMachineDropsPastTheBoundAndTakesTheRestInOrder)
{
    const std::size_t size = spoNumbered(0).size();
    const int fits = 10;
    const int sent = 25;
    CQueueBudget& budget = CQueueBudget::instance();
    budget.reset(fits * size + size / 2);
    LogCapture log("PU_SOCKS");
    m_fsm.hold();
    openUdp(2).setSounderFilter(kModel, kSerial);
    std::vector<std::string> first;
    for (int n = 0; n < sent; ++n)
        first.push_back(spoNumbered(n));
    sendUdp(first);
    ASSERT_TRUE(
        qrxtest::waitFor([&] { return m_fsm.count() + budget.dropped() == static_cast<std::size_t>(sent); }));
    EXPECT_EQ(m_fsm.count(), static_cast<std::size_t>(fits));
    EXPECT_EQ(budget.dropped(), static_cast<std::uint64_t>(sent - fits));
    const std::string report = "Receive queues full (limit " + std::to_string(budget.limit()) +
                               " bytes): " + std::to_string(sent - fits) + " datagrams dropped";
    EXPECT_TRUE(qrxtest::waitFor([&] { return log.contains(report); })) << log.all();

    m_fsm.release();
    EXPECT_EQ(budget.held(), 0u);
    std::vector<std::string> later;
    for (int n = sent; n < sent + 5; ++n)
        later.push_back(spoNumbered(n));
    sendUdp(later);
    ASSERT_TRUE(m_fsm.waitFor(fits + 5));
    EXPECT_EQ(budget.dropped(), static_cast<std::uint64_t>(sent - fits))
        << "a machine that keeps up drops nothing";
    const std::vector<CountingFsm::Posted> posted = m_fsm.posted();
    ASSERT_EQ(posted.size(), static_cast<std::size_t>(fits + 5));
    for (int i = 0; i < fits + 5; ++i)
        EXPECT_EQ(posted[static_cast<std::size_t>(i)].bytes, spoNumbered(i < fits ? i : sent + i - fits))
            << i;
}

// Over TCP the sender can be held back: with the machine held, reading pauses at the bound
// instead of dropping; once released, every record arrives whole and in order.
TEST_F(QueueBudgetTest, HeldMachinePausesTcpWithoutLoss)
{
    const std::size_t limit = 1u << 20;
    const int sent = 12000; // about twice the bound
    CQueueBudget& budget = CQueueBudget::instance();
    budget.reset(limit);
    TcpPeer peer;
    std::thread writer = holdAndStream(peer, sent, spoNumbered);
    ASSERT_TRUE(qrxtest::waitFor([&] { return budget.held() + CPUSocketInterf::TCP_READ_ROOM > limit; }));
    expectAllAfterRelease(writer, sent, spoNumbered);
}

// A stream faster than the machine waits in the sender's socket, not in memory: reading pauses
// once TCP_BACKLOG bytes are queued, far below the budget's limit, and nothing is lost or
// reordered on the way.
TEST_F(QueueBudgetTest, TcpReadingPausesAtItsBacklogFarBelowTheBound)
{
    CQueueBudget& budget = CQueueBudget::instance();
    budget.reset(CQueueBudget::DEFAULT_LIMIT);
    const auto mwcNumbered = [](int n)
    {
        qrxtest::MwcSpec spec;
        spec.header = qrxtest::DgmHeaderSpec{2, kSerial, kModel, 1700000000u + static_cast<std::uint32_t>(n), 0};
        spec.payloadSize = 200000;
        return qrxtest::makeMwc(spec);
    };
    const int sent = static_cast<int>(2 * CPUSocketInterf::TCP_BACKLOG / mwcNumbered(0).size()) + 1;
    TcpPeer peer;
    std::thread writer = holdAndStream(peer, sent, mwcNumbered);
    std::uint64_t most = 0;
    ASSERT_TRUE(qrxtest::waitFor(
        [&]
        {
            most = std::max(most, budget.held());
            return budget.held() + CPUSocketInterf::TCP_READ_ROOM > CPUSocketInterf::TCP_BACKLOG;
        }));
    EXPECT_LE(std::max(most, budget.held()), CPUSocketInterf::TCP_BACKLOG);
    expectAllAfterRelease(writer, sent, mwcNumbered);
}

struct ReadRoomCase
{
    const char* name;
    std::uint64_t limit;
    std::uint64_t held;
    std::size_t room;
};

// What a TCP read may take: room for every record it may complete, at most one read's size;
// nothing while less than TCP_READ_ROOM is free under the limit or the backlog.
TEST(CQueueBudget, TcpReadRoomKeepsTheCompletedRecordsUnderLimitAndBacklog)
{
    constexpr std::size_t kRead = ua::pusocktcp::client::READ_SIZE;
    constexpr std::size_t kBacklog = CPUSocketInterf::TCP_BACKLOG;
    constexpr std::size_t kRecord = CPUSocketInterf::TCP_RECORD_ROOM;
    const ReadRoomCase cases[] = {
        {"empty", CQueueBudget::DEFAULT_LIMIT, 0, kRead},
        {"near_the_backlog", CQueueBudget::DEFAULT_LIMIT, kBacklog - kRecord - 100000, 100000},
        {"least_read_left", CQueueBudget::DEFAULT_LIMIT, kBacklog - CPUSocketInterf::TCP_READ_ROOM,
         CPUSocketInterf::TCP_LEAST_READ},
        {"less_than_least_read", CQueueBudget::DEFAULT_LIMIT, kBacklog - CPUSocketInterf::TCP_READ_ROOM + 1,
         0},
        {"backlog_full", CQueueBudget::DEFAULT_LIMIT, kBacklog, 0},
        {"small_limit", 1u << 20, 0, (1u << 20) - kRecord},
        {"limit_below_a_read", CPUSocketInterf::TCP_READ_ROOM - 1, 0, 0},
    };
    for (const ReadRoomCase& c : cases)
    {
        CQueueBudget budget(c.limit);
        budget.charge(c.held);
        EXPECT_EQ(CPUSocketInterf::tcpReadRoom(budget), c.room) << c.name;
    }
}

TEST(CQueueBudget, ReportsOncePerSecondWhileTheCountGrows)
{
    CQueueBudget budget(100);
    EXPECT_TRUE(budget.tryCharge(100));
    EXPECT_EQ(budget.dropsToReport(5000), 0u) << "nothing dropped yet";
    EXPECT_FALSE(budget.tryCharge(1));
    EXPECT_EQ(budget.dropsToReport(5000), 1u);
    EXPECT_FALSE(budget.tryCharge(1));
    EXPECT_EQ(budget.dropsToReport(5999), 0u) << "within the second";
    EXPECT_EQ(budget.dropsToReport(6000), 2u);
    EXPECT_EQ(budget.dropsToReport(9000), 0u) << "the count has not grown";
    budget.release(60);
    EXPECT_TRUE(budget.tryCharge(60));
    EXPECT_EQ(budget.held(), 100u);
}

struct LimitCase
{
    const char* value;
    std::uint64_t limit;
};

TEST(CQueueBudget, LimitFromTheEnvironment)
{
    const LimitCase cases[] = {{"", CQueueBudget::DEFAULT_LIMIT},
                               {"1048576", 1048576},
                               {"0", CQueueBudget::DEFAULT_LIMIT},
                               {"-5", CQueueBudget::DEFAULT_LIMIT},
                               {"12MB", CQueueBudget::DEFAULT_LIMIT}};
    for (const LimitCase& c : cases)
    {
        ::setenv("QRX_QUEUE_LIMIT_BYTES", c.value, 1);
        EXPECT_EQ(CQueueBudget::limitFromEnv(), c.limit) << c.value;
    }
    ::unsetenv("QRX_QUEUE_LIMIT_BYTES");
    EXPECT_EQ(CQueueBudget::limitFromEnv(), CQueueBudget::DEFAULT_LIMIT);
}
} // namespace
