#include "pulink/CPartitionCollector.h"

#include "pulink/PuQueues.h"

#include "fsm/CQueueBudget.h"
#include "tests/MessageDefragDemo/DgmBytesText.h"
#include "tests/support/DatagramBuilder.h"
#include "tests/support/LogCapture.h"
#include "util/VlallTypes.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using qrxtest::bytesOf;

// Partition `num` of a set of `count` "#MRZ" or "#MWC" partitions of ping 5, fan 2.
std::string partition(std::uint32_t type, std::uint16_t num, std::uint16_t count, std::size_t soundings = 20)
{
    const qrxtest::DgmHeaderSpec header{3, 7, 611, 1700000005u, 0};
    if (type == vlall::TYPE_MWC)
    {
        qrxtest::MwcSpec spec;
        spec.header = header;
        spec.numOfDgms = count;
        spec.dgmNum = num;
        spec.pingCnt = 5;
        spec.rxFanIndex = 2;
        return qrxtest::makeMwc(spec);
    }
    qrxtest::MrzSpec spec;
    spec.header = header;
    spec.numOfDgms = count;
    spec.dgmNum = num;
    spec.pingCnt = 5;
    spec.rxFanIndex = 2;
    spec.numSoundings = static_cast<std::uint16_t>(soundings);
    return qrxtest::makeMrz(spec);
}

class CollectorBoundTest : public ::testing::Test
{
protected:
    CollectorBoundTest() : m_queue(&m_budget) {}

    CQueueBudget m_budget{CQueueBudget::DEFAULT_LIMIT};
    CPuQueue m_queue;
    std::uint64_t m_now = 1000;
};

struct AgeCase
{
    const char* name;
    std::uint32_t type;
    const char* warning;
    std::ptrdiff_t queued; // of the two partitions of the ended set
};

class CollectorAgeTest : public CollectorBoundTest, public ::testing::WithParamInterface<AgeCase>
{
};

// A set that never completes (partition 1 never sent) ends when it is older than 2500 ms, as a
// set ended by the next partition 1 does.
TEST_P(CollectorAgeTest, OpenSetEndsPast2500ms)
{
    const AgeCase& c = GetParam();
    LogCapture log("PU_SOCKS");
    CPartitionCollector collector(c.type, [this] { return m_now; });
    collector.collect(bytesOf(partition(c.type, 2, 65535)), m_queue);
    m_now += 2500;
    collector.collect(bytesOf(partition(c.type, 3, 65535)), m_queue);
    EXPECT_EQ(collector.held(), 2u) << "2500 ms is still young";
    EXPECT_EQ(log.messages().size(), 0u) << log.all();
    m_now += 1;
    collector.collect(bytesOf(partition(c.type, 4, 65535)), m_queue);
    EXPECT_EQ(collector.held(), 1u) << "the new partition opens the next set";
    EXPECT_EQ(m_queue.size(), c.queued);
    EXPECT_EQ(log.count(c.warning), 1) << log.all();
}

INSTANTIATE_TEST_SUITE_P(Types, CollectorAgeTest,
                         ::testing::Values(AgeCase{"mrz_dropped", vlall::TYPE_MRZ,
                                                   "Dropping Incomplete MRZ tgm. Ping 5, swath 2", 0},
                                           AgeCase{"mwc_passed_on", vlall::TYPE_MWC,
                                                   "Incomplete MWC tgm. Ping 5, swath 2", 2}),
                         [](const ::testing::TestParamInfo<AgeCase>& info)
                         { return std::string(info.param.name); });

// 40,000 partitions of a set that never completes, arriving within a second: the open set never
// holds more than its bound, and each time it passes the bound it is dropped with the warning.
TEST_F(CollectorBoundTest, OpenSetNeverGrowsPastItsBytes)
{
    LogCapture log("PU_SOCKS");
    CPartitionCollector collector(vlall::TYPE_MRZ, [this] { return m_now; });
    const std::string part = partition(vlall::TYPE_MRZ, 2, 65535, 100);
    const int count = 40000;
    std::size_t most = 0;
    for (int k = 0; k < count; ++k)
    {
        collector.collect(bytesOf(part), m_queue);
        most = std::max(most, collector.heldBytes());
    }
    EXPECT_LE(most, CPartitionCollector::MAX_OPEN_SET_BYTES);
    const std::size_t perSet = CPartitionCollector::MAX_OPEN_SET_BYTES / part.size();
    EXPECT_EQ(log.count("Dropping Incomplete MRZ tgm. Ping 5, swath 2"),
              static_cast<int>((count - 1) / perSet))
        << "size " << part.size();
    EXPECT_EQ(collector.held(), (count - 1) % perSet + 1);
    EXPECT_EQ(m_queue.size(), 0);
}
} // namespace
