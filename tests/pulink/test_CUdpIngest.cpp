#include "pulink/CUdpIngest.h"

#include "pulink/PuQueues.h"

#include "tests/MessageDefragDemo/DgmBytesText.h"
#include "tests/support/DatagramBuilder.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
using qrxtest::asString;
using qrxtest::bytesOf;

struct Part
{
    char type; // 'R' "#MRZ", 'W' "#MWC", 'S' "#MST", 'K' "#SKM"
    std::uint16_t ping;
    std::uint16_t num;
    std::uint16_t count;
};

qrxtest::DgmHeaderSpec headerOf(const Part& p)
{
    return qrxtest::DgmHeaderSpec{3, 7, 611, 1700000000u + p.ping, 0};
}

// The header, partition record and ping of `p` in a multi-part datagram's spec.
template <class Spec> Spec specOf(const Part& p, std::uint8_t rxFanIndex = 0)
{
    Spec spec;
    spec.header = headerOf(p);
    spec.numOfDgms = p.count;
    spec.dgmNum = p.num;
    spec.pingCnt = p.ping;
    spec.rxFanIndex = rxFanIndex;
    return spec;
}

// A partition whose bytes name it, so the queue's order can be read back.
std::string partition(const Part& p)
{
    switch (p.type)
    {
    case 'R':
        return qrxtest::makeMrz(specOf<qrxtest::MrzSpec>(p, 2));
    case 'W':
        return qrxtest::makeMwc(specOf<qrxtest::MwcSpec>(p, 1));
    case 'S':
        return qrxtest::makeMst(specOf<qrxtest::MstSpec>(p));
    default:
    {
        std::string skm = qrxtest::makeGeneric("#SKM", headerOf(p), 16);
        qrxtest::putU16(skm, 20, p.count);
        qrxtest::putU16(skm, 22, p.num);
        return skm;
    }
    }
}

struct CollectCase
{
    const char* name;
    std::vector<Part> received;
    std::vector<int> queued; // indices into `received`, in queue order
    const char* warning;     // expected WARN text, or null
};

class CollectorTest : public ::testing::TestWithParam<CollectCase>
{
};

TEST_P(CollectorTest, QueuesWhatTheSetsRelease)
{
    const CollectCase& c = GetParam();
    LogCapture log("PU_SOCKS");
    CPuQueue queue;
    CUdpIngest ingest(queue);
    std::vector<std::string> sent;
    for (const Part& p : c.received)
    {
        sent.push_back(partition(p));
        ingest.handlePUDataUDP(bytesOf(sent.back()));
    }
    ASSERT_EQ(queue.size(), static_cast<std::ptrdiff_t>(c.queued.size()));
    for (int index : c.queued)
    {
        tagPuQueueItem item = queue.pop();
        ASSERT_FALSE(item.isStopMarker());
        EXPECT_EQ(asString(item.dgm), sent[static_cast<size_t>(index)]);
    }
    if (c.warning)
        EXPECT_EQ(log.count(c.warning), 1) << log.all();
    else
        EXPECT_EQ(log.messages().size(), 0u) << log.all();
}

INSTANTIATE_TEST_SUITE_P(
    Sets, CollectorTest,
    ::testing::Values(
        CollectCase{"complete_set_released_at_its_last",
                    {{'R', 5, 1, 3}, {'R', 5, 2, 3}, {'R', 5, 3, 3}},
                    {0, 1, 2},
                    nullptr},
        // Released on its last partition with what arrived; the gap is the engine's to find.
        CollectCase{"gap_released_on_last", {{'R', 5, 1, 3}, {'R', 5, 3, 3}}, {0, 1}, nullptr},
        CollectCase{"open_mrz_dropped_by_next_ping",
                    {{'R', 5, 1, 3}, {'R', 5, 2, 3}, {'R', 6, 1, 2}, {'R', 6, 2, 2}},
                    {2, 3},
                    "Dropping Incomplete MRZ tgm. Ping 5, swath 2"},
        CollectCase{"open_mst_dropped_by_next_ping",
                    {{'S', 8, 1, 2}, {'S', 9, 1, 2}, {'S', 9, 2, 2}},
                    {1, 2},
                    "Dropping Incomplete MST tgm. Ping 8, swath 0"},
        CollectCase{"open_mwc_passed_on",
                    {{'W', 3, 1, 3}, {'W', 3, 2, 3}, {'W', 4, 1, 2}, {'W', 4, 2, 2}},
                    {0, 1, 2, 3},
                    "Incomplete MWC tgm. Ping 3, swath 1"},
        // Types are collected apart; whole datagrams and other types go straight through.
        CollectCase{
            "types_apart",
            {{'R', 1, 1, 2}, {'W', 1, 1, 2}, {'R', 1, 1, 1}, {'K', 1, 4, 3}, {'W', 1, 2, 2}, {'R', 1, 2, 2}},
            {2, 3, 1, 4, 0, 5},
            nullptr}),
    [](const ::testing::TestParamInfo<CollectCase>& info) { return std::string(info.param.name); });

TEST(CUdpIngest, ShortDatagramsAreQueuedAtOnce)
{
    CPuQueue queue;
    CUdpIngest ingest(queue);
    std::string tiny = qrxtest::DatagramBuilder("#MRZ").build().substr(0, 22);
    ingest.handlePUDataUDP(bytesOf(tiny));
    ingest.handlePUDataUDP(bytesOf(std::string()));
    ingest.handlePUDataUDP(bytesOf("#########"));
    EXPECT_EQ(queue.size(), 3);
}
} // namespace
