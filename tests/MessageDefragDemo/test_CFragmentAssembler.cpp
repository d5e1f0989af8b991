#include "MessageDefragDemo/CFragmentAssembler.h"

#include "tests/MessageDefragDemo/DgmBytesText.h"
#include "tests/support/DatagramBuilder.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

using qrxtest::PartitionSet;

namespace
{
using qrxtest::asString;

constexpr std::uint64_t kStart = 1000000;

qrxtest::DgmHeaderSpec headerFor(std::uint8_t version, std::uint32_t timeSec, std::uint32_t nanoSec = 500)
{
    return qrxtest::DgmHeaderSpec{version, 7, 611, timeSec, nanoSec};
}

std::string mrzPing(std::uint8_t version, std::uint16_t pingCnt, std::uint32_t timeSec, std::uint8_t fan = 0)
{
    qrxtest::MrzSpec spec;
    spec.header = headerFor(version, timeSec);
    spec.pingCnt = pingCnt;
    spec.rxFanIndex = fan;
    spec.numSoundings = 40;
    return qrxtest::makeMrz(spec);
}

std::string mwcPing(std::uint8_t version, std::uint16_t pingCnt, std::uint32_t timeSec)
{
    qrxtest::MwcSpec spec;
    spec.header = headerFor(version, timeSec);
    spec.pingCnt = pingCnt;
    spec.swathNumber = 3;
    spec.payloadSize = 4000;
    return qrxtest::makeMwc(spec);
}

std::uint16_t u16At(const std::string& dgm, size_t offset)
{
    std::uint16_t value = 0;
    std::memcpy(&value, dgm.data() + offset, sizeof value);
    return value;
}

// The bytes a join must give, built the way the processing unit's partitions are defined:
// partition 1 less its trailer, then each later one less header, partition record, `dropCmn`
// bytes and trailer (or `dummy` in place of an absent one), then {1,1} and the sizes.
std::string joinedByHand(const std::vector<std::string>& parts, const std::vector<size_t>& dropCmn)
{
    std::string out = parts[0].substr(0, parts[0].size() - 4);
    for (size_t i = 1; i < parts.size(); ++i)
        out += parts[i].substr(24 + dropCmn[i], parts[i].size() - 24 - dropCmn[i] - 4);
    const auto total = static_cast<std::uint32_t>(out.size() + 4);
    out.append(4, '\0');
    qrxtest::putU32(out, 0, total);
    qrxtest::putU32(out, total - 4, total);
    qrxtest::putU16(out, 20, 1);
    qrxtest::putU16(out, 22, 1);
    return out;
}

class AssemblerTest : public ::testing::Test
{
protected:
    void makeAssembler(int mode)
    {
        m_assembler = std::make_unique<CFragmentAssembler>(
            mode, [this] { return m_now; }, [this] { return m_now + 1700000000000ULL; });
    }
    void SetUp() override { makeAssembler(0); }

    // Processes one partition; returns what it joined.
    std::vector<std::string> feed(const std::string& partition)
    {
        std::vector<CDgmBytes> joined;
        m_assembler->processDatagram(CDgmBytes::copyOf(partition.data(), static_cast<int>(partition.size())),
                                     joined);
        std::vector<std::string> out;
        for (const CDgmBytes& dgm : joined)
            out.push_back(asString(dgm));
        return out;
    }

    std::uint64_t m_now = kStart;
    LogCapture m_log{"MESSASSEMBLY"};
    std::unique_ptr<CFragmentAssembler> m_assembler;
};

struct OrderCase
{
    const char* name;
    std::uint8_t version;
    int count;
    std::vector<int> order; // partition numbers, from 1
};

class MrzOrderTest : public AssemblerTest, public ::testing::WithParamInterface<OrderCase>
{
};

TEST_P(MrzOrderTest, JoinsOnTheLastMissingPartition)
{
    const OrderCase& c = GetParam();
    const PartitionSet set = qrxtest::splitIntoPartitions(mrzPing(c.version, 11, 1700000000), c.count);
    for (size_t i = 0; i + 1 < c.order.size(); ++i)
        EXPECT_TRUE(feed(set.partitions[c.order[i] - 1]).empty()) << "step " << i;
    const std::vector<std::string> joined = feed(set.partitions[c.order.back() - 1]);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0], set.expectedJoin);
    EXPECT_EQ(m_assembler->fragmentCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, MrzOrderTest,
    ::testing::Values(OrderCase{"v0_in_order", 0, 3, {1, 2, 3}}, OrderCase{"v1_reversed", 1, 3, {3, 2, 1}},
                      OrderCase{"v2_in_order", 2, 3, {1, 2, 3}}, OrderCase{"v2_last_first", 2, 3, {2, 3, 1}},
                      OrderCase{"v3_in_order", 3, 3, {1, 2, 3}}, OrderCase{"v3_last_first", 3, 3, {2, 3, 1}},
                      OrderCase{"v3_two_parts", 3, 2, {2, 1}},
                      OrderCase{"v4_shuffled", 4, 6, {4, 1, 6, 2, 5, 3}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST_F(AssemblerTest, ManyPartitionsInReverseOrder)
{
    const PartitionSet set = qrxtest::splitIntoPartitions(mrzPing(3, 12, 1700000000), 40);
    for (int k = 40; k > 1; --k)
        ASSERT_TRUE(feed(set.partitions[k - 1]).empty());
    const std::vector<std::string> joined = feed(set.partitions[0]);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0], set.expectedJoin);
}

struct InterleaveCase
{
    const char* name;
    std::uint8_t version;
};

class InterleaveTest : public AssemblerTest, public ::testing::WithParamInterface<InterleaveCase>
{
};

// Version 2 pings are told apart by header time, version 3 by ping counter.
TEST_P(InterleaveTest, TwoPingsNeverMix)
{
    const std::uint8_t version = GetParam().version;
    const PartitionSet a = qrxtest::splitIntoPartitions(mrzPing(version, 20, 1700000000), 3);
    const PartitionSet b = qrxtest::splitIntoPartitions(mrzPing(version, 21, 1700000001), 3);
    EXPECT_TRUE(feed(a.partitions[0]).empty());
    EXPECT_TRUE(feed(b.partitions[0]).empty());
    EXPECT_TRUE(feed(a.partitions[1]).empty());
    EXPECT_TRUE(feed(b.partitions[1]).empty());
    std::vector<std::string> joined = feed(b.partitions[2]);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0], b.expectedJoin);
    joined = feed(a.partitions[2]);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0], a.expectedJoin);
}

INSTANTIATE_TEST_SUITE_P(Versions, InterleaveTest,
                         ::testing::Values(InterleaveCase{"by_time", 2}, InterleaveCase{"by_ping", 3}),
                         [](const ::testing::TestParamInfo<InterleaveCase>& info)
                         { return std::string(info.param.name); });

TEST_F(AssemblerTest, FansOfOnePingJoinApart)
{
    const PartitionSet fan0 = qrxtest::splitIntoPartitions(mrzPing(3, 30, 1700000000, 0), 2);
    const PartitionSet fan1 = qrxtest::splitIntoPartitions(mrzPing(3, 30, 1700000000, 1), 2);
    EXPECT_TRUE(feed(fan0.partitions[0]).empty());
    EXPECT_TRUE(feed(fan1.partitions[0]).empty());
    EXPECT_EQ(feed(fan1.partitions[1]), std::vector<std::string>{fan1.expectedJoin});
    EXPECT_EQ(feed(fan0.partitions[1]), std::vector<std::string>{fan0.expectedJoin});
}

TEST_F(AssemblerTest, DuplicatePartitionKeepsTheFirstCopy)
{
    const PartitionSet set = qrxtest::splitIntoPartitions(mrzPing(3, 40, 1700000000), 3);
    std::string changed = set.partitions[0];
    changed[changed.size() - 10] ^= 0x5A;
    EXPECT_TRUE(feed(set.partitions[0]).empty());
    EXPECT_TRUE(feed(changed).empty());
    EXPECT_TRUE(feed(set.partitions[1]).empty());
    EXPECT_TRUE(feed(set.partitions[1]).empty());
    EXPECT_EQ(feed(set.partitions[2]), std::vector<std::string>{set.expectedJoin});
    EXPECT_EQ(m_assembler->fragmentCount(), 0u);
    EXPECT_EQ(m_log.count("Datagram assembly failure"), 0);
}

struct MstCase
{
    const char* name;
    std::uint8_t version;
};

class MstTest : public AssemblerTest, public ::testing::WithParamInterface<MstCase>
{
};

// Every "#MST" partition starts with a common part of its own size, whatever the version.
TEST_P(MstTest, EachPartitionLosesItsOwnCommonPart)
{
    const std::vector<std::uint16_t> cmnSizes{8, 12, 6};
    std::vector<std::string> parts;
    for (std::uint16_t k = 1; k <= 3; ++k)
    {
        qrxtest::MstSpec spec;
        spec.header = headerFor(GetParam().version, 1700000000);
        spec.numOfDgms = 3;
        spec.dgmNum = k;
        spec.cmnPartSize = cmnSizes[k - 1];
        spec.pingCnt = 50;
        spec.payloadSize = 100 + 10 * k;
        parts.push_back(qrxtest::makeMst(spec));
    }
    EXPECT_TRUE(feed(parts[2]).empty());
    EXPECT_TRUE(feed(parts[0]).empty());
    const std::vector<std::string> joined = feed(parts[1]);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0], joinedByHand(parts, {0, 12, 6}));
}

INSTANTIATE_TEST_SUITE_P(Versions, MstTest, ::testing::Values(MstCase{"v0", 0}, MstCase{"v1", 1}),
                         [](const ::testing::TestParamInfo<MstCase>& info)
                         { return std::string(info.param.name); });

// A set that completes but cannot be joined gives no datagram and leaves nothing stored.
TEST_F(AssemblerTest, PartitionShorterThanItsCommonPartGivesNoDatagram)
{
    PartitionSet set = qrxtest::splitIntoPartitions(mrzPing(3, 60, 1700000000), 2);
    std::string& second = set.partitions[1];
    // Header, partition record, 4 bytes and the trailer: less than the repeated common part.
    second = second.substr(0, 28) + second.substr(second.size() - 4);
    qrxtest::putU32(second, 0, 32);
    qrxtest::putU32(second, 28, 32);
    EXPECT_TRUE(feed(set.partitions[0]).empty());
    EXPECT_TRUE(feed(second).empty());
    EXPECT_EQ(m_assembler->fragmentCount(), 0u);
    EXPECT_EQ(m_log.count("Join failed"), 1);
}

TEST_F(AssemblerTest, CountThatDisagreesWithPartitionOneGivesNoDatagram)
{
    PartitionSet set = qrxtest::splitIntoPartitions(mrzPing(3, 61, 1700000000), 2);
    qrxtest::putU16(set.partitions[0], 20, 3); // partition 1 claims three partitions
    EXPECT_TRUE(feed(set.partitions[0]).empty());
    EXPECT_TRUE(feed(set.partitions[1]).empty()); // the walk completes on 2 of 2
    EXPECT_EQ(m_assembler->fragmentCount(), 0u);
}

struct StaleCase
{
    const char* name;
    std::string partition;
    std::string text; // the description in the removal text
};

class StaleTest : public AssemblerTest, public ::testing::WithParamInterface<StaleCase>
{
};

// A partition alone is removed by the first partition processed more than 2500 ms after it.
TEST_P(StaleTest, PartitionAloneIsRemovedAfter2500ms)
{
    const StaleCase& c = GetParam();
    const PartitionSet other = qrxtest::splitIntoPartitions(mrzPing(3, 99, 1700000500), 2);
    EXPECT_TRUE(feed(c.partition).empty());
    m_now += 2500;
    EXPECT_TRUE(feed(other.partitions[0]).empty());
    EXPECT_EQ(m_assembler->fragmentCount(), 2u) << "2500 ms is not yet stale";
    m_now += 1;
    EXPECT_EQ(feed(other.partitions[1]), std::vector<std::string>{other.expectedJoin});
    EXPECT_EQ(m_assembler->fragmentCount(), 0u);
    EXPECT_EQ(m_log.count("\nDatagram assembly failure. Removed: \n" + c.text + "\n\n"), 1) << m_log.all();
    EXPECT_EQ(m_assembler->statistics().removed, 1);
}

const std::vector<StaleCase> kStaleCases = []
{
    std::vector<StaleCase> cases;
    cases.push_back({"mrz_v3_short",
                     qrxtest::splitIntoPartitions(mrzPing(3, 7, 1700000000, 1), 2).partitions[1],
                     "#MRZ Ping cnt: 7. Frag no: 2 of 2. Fan: 1"});
    // The double-precision header time of 1700000000 s + 500 ns.
    const std::string timeNs = std::to_string(static_cast<std::uint64_t>(1700000000.0 * 1e9 + 500.0));
    cases.push_back({"mrz_v2_later_partition",
                     qrxtest::splitIntoPartitions(mrzPing(2, 8, 1700000000), 2).partitions[1],
                     "#MRZ CurrTime = " + timeNs + " ns. Ping cnt: Unavail. Frag no: 2 of 2"});
    cases.push_back({"mrz_v2_first_partition",
                     qrxtest::splitIntoPartitions(mrzPing(2, 9, 1700000000), 2).partitions[0],
                     "#MRZ CurrTime = " + timeNs + " ns. Ping cnt: 9. Frag no: 1 of 2"});
    // Other "#M" types have no partition record: keyed 0 of 0, they never complete.
    std::string other = qrxtest::makeGeneric("#MXY", headerFor(1, 1700000000), 40);
    qrxtest::putU16(other, 20, 2);
    qrxtest::putU16(other, 22, 1);
    cases.push_back(
        {"other_m_type", other, "#MXY CurrTime = " + timeNs + " ns. Ping cnt: Unavail. Frag no: 0 of 0"});
    // A 24-byte "#MRZ": its trailing size reads as 24 partitions, partition 0; no common part.
    std::string tiny = qrxtest::DatagramBuilder("#MRZ", headerFor(1, 1700000000)).build();
    cases.push_back(
        {"mrz_of_24_bytes", tiny, "#MRZ CurrTime = " + timeNs + " ns. Ping cnt: Unavail. Frag no: 0 of 24"});
    return cases;
}();

INSTANTIATE_TEST_SUITE_P(Cases, StaleTest, ::testing::ValuesIn(kStaleCases),
                         [](const ::testing::TestParamInfo<StaleCase>& info)
                         { return std::string(info.param.name); });

TEST_F(AssemblerTest, DetailedTextsInReconstructModes)
{
    makeAssembler(2);
    const std::string part = qrxtest::splitIntoPartitions(mrzPing(3, 70, 1700000000, 2), 2).partitions[1];
    EXPECT_TRUE(feed(part).empty());
    const std::uint64_t tagTime = m_now + 1700000000000ULL;
    m_now += 2501;
    feed(qrxtest::makeGeneric("#MXY", headerFor(0, 1700000100), 8));
    const std::string timeNs = std::to_string(static_cast<std::uint64_t>(1700000000.0 * 1e9 + 500.0));
    const std::string expected = "\nDatagram assembly failure. Removed: \n"
                                 "DgmType     = #MRZ\n"
                                 "CurrentTime = " +
                                 timeNs +
                                 " nano sec. since Epoch\n"
                                 "PingCnt     = 70\n"
                                 "DgmNum      = 2\n"
                                 "NumOfDgms   = 2\n"
                                 "RxFanIndex  = 2\n"
                                 "Tag time    = " +
                                 std::to_string(tagTime) + " msec. since Epoch\n\n";
    EXPECT_EQ(m_log.count(expected), 1) << m_log.all();
}

// Ages sampled at one cleanup, in key order: 100 ms then 300 ms.
TEST_F(AssemblerTest, StatisticsOfOneCleanup)
{
    const std::string older = qrxtest::splitIntoPartitions(mrzPing(2, 1, 1700000200), 2).partitions[1];
    const std::string newer = qrxtest::splitIntoPartitions(mrzPing(2, 2, 1700000100), 2).partitions[1];
    m_now = kStart + 9801;
    feed(older);
    m_now = kStart + 10001; // this cleanup writes the statistics line and starts from zero
    feed(newer);
    EXPECT_EQ(m_log.count("Fragments in map: 2, Average time spent (ms): "), 1) << m_log.all();
    EXPECT_EQ(m_assembler->statistics().count, 0);
    m_now = kStart + 10101;
    feed(qrxtest::splitIntoPartitions(mrzPing(2, 3, 1700000300), 1).partitions[0]); // joins at once
    EXPECT_EQ(m_assembler->statistics().count, 2);
    EXPECT_EQ(m_assembler->statistics().sum, 400u);
    EXPECT_EQ(m_assembler->statistics().average, 125u);
    m_now = kStart + 20200;
    feed(qrxtest::splitIntoPartitions(mrzPing(2, 4, 1700000400), 1).partitions[0]);
    EXPECT_EQ(m_log.count("Fragments in map: 0, Average time spent (ms): 125, Total removed: 2\n"), 1)
        << m_log.all();
}

struct ReconstructCase
{
    const char* name;
    int mode;
    std::vector<int> missing; // partition numbers left out of 10
    const char* title;
    int mark; // 0: no datagram
};

class ReconstructTest : public AssemblerTest, public ::testing::WithParamInterface<ReconstructCase>
{
};

TEST_P(ReconstructTest, StaleWaterColumnSet)
{
    const ReconstructCase& c = GetParam();
    makeAssembler(c.mode);
    const PartitionSet set = qrxtest::splitIntoPartitions(mwcPing(2, 80, 1700000000), 10);
    std::vector<std::string> present;
    std::vector<bool> isMissing(11, false);
    for (int k : c.missing)
        isMissing[k] = true;
    for (int k = 1; k <= 10; ++k)
    {
        if (isMissing[k])
            continue;
        present.push_back(set.partitions[k - 1]);
        EXPECT_TRUE(feed(set.partitions[k - 1]).empty());
    }
    m_now += 2501;
    const std::vector<std::string> joined = feed(qrxtest::makeGeneric("#SKM", headerFor(0, 1700000001), 8));
    EXPECT_EQ(m_log.count(c.title), 1) << m_log.all();
    EXPECT_EQ(m_assembler->fragmentCount(), 1u) << "only the trigger stays";
    if (c.mark == 0)
    {
        EXPECT_TRUE(joined.empty());
        EXPECT_EQ(m_log.count("Fragments removed: "), 1);
        return;
    }
    ASSERT_EQ(joined.size(), 1u);
    const std::string& dgm = joined[0];
    EXPECT_EQ(u16At(dgm, 42), c.mark);
    EXPECT_EQ(u16At(dgm, 20), 1);
    EXPECT_EQ(u16At(dgm, 22), 1);
    std::uint32_t size = 0;
    std::memcpy(&size, dgm.data(), 4);
    EXPECT_EQ(size, dgm.size());
    std::memcpy(&size, dgm.data() + dgm.size() - 4, 4);
    EXPECT_EQ(size, dgm.size());
    // Beyond the mark, the join holds the partitions present and, for dummy data, runs of 0x80.
    const std::uint16_t cmn = u16At(set.partitions[0], 24);
    std::string expected = set.partitions[0].substr(0, set.partitions[0].size() - 4);
    const size_t dummy = set.partitions[0].size() - 28 - cmn;
    for (int k = 2; k <= 10; ++k)
    {
        const std::string& p = set.partitions[k - 1];
        if (!isMissing[k])
            expected += p.substr(24 + cmn, p.size() - 28 - cmn);
        else if (c.mark == 100)
            expected += std::string(dummy, static_cast<char>(0x80));
    }
    ASSERT_EQ(dgm.size(), expected.size() + 4);
    EXPECT_EQ(dgm.substr(44, expected.size() - 44), expected.substr(44));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ReconstructTest,
    ::testing::Values(
        ReconstructCase{
            "dummy_two_missing", 1, {4, 10}, "Reconstruction of #MWC datagram using dummy data:", 100},
        ReconstructCase{"dummy_too_many_missing",
                        1,
                        {2, 3, 4},
                        "No Reconstruction of #MWC datagram, too many fragments missing.",
                        0},
        ReconstructCase{
            "dummy_first_missing", 1, {1}, "Reconstruction of #MWC not possible, first packet is missing", 0},
        ReconstructCase{"present_three_missing",
                        2,
                        {3, 5, 9},
                        "Reconstruction of #MWC datagram using existing fragment:",
                        101},
        ReconstructCase{"present_first_missing",
                        2,
                        {1, 2},
                        "Reconstruction of #MWC not possible, first packet is missing",
                        0}),
    [](const ::testing::TestParamInfo<ReconstructCase>& info) { return std::string(info.param.name); });

TEST_F(AssemblerTest, WaterColumnSetWithoutReconstructionIsRemoved)
{
    const PartitionSet set = qrxtest::splitIntoPartitions(mwcPing(2, 81, 1700000000), 4);
    feed(set.partitions[0]);
    feed(set.partitions[1]);
    m_now += 2501;
    feed(qrxtest::makeGeneric("#SKM", headerFor(0, 1700000001), 8));
    EXPECT_EQ(m_log.count("#MWC Ping cnt: 81. Frag no: 1 of 4. Fan: 0"), 1) << m_log.all();
    EXPECT_EQ(m_log.count("Reconstruction"), 0);
    EXPECT_EQ(m_assembler->fragmentCount(), 1u);
}

TEST_F(AssemblerTest, OutOfRangeModeCleansLikeModeZero)
{
    makeAssembler(7);
    feed(qrxtest::splitIntoPartitions(mrzPing(3, 90, 1700000000), 2).partitions[1]);
    m_now += 2501;
    feed(qrxtest::makeGeneric("#SKM", headerFor(0, 1700000001), 8));
    EXPECT_EQ(m_log.count("#MRZ Ping cnt: 90. Frag no: 2 of 2. Fan: 0"), 1) << m_log.all();
}
} // namespace
