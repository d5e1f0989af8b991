#include "MessageDefragDemo/CMessageReceive.h"

#include "tests/MessageDefragDemo/DgmBytesText.h"
#include "tests/support/DatagramBuilder.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

namespace
{
using qrxtest::asString;
using qrxtest::bytesOf;
using namespace std::chrono_literals;

qrxtest::PartitionSet mrzSet(std::uint16_t pingCnt, int count)
{
    qrxtest::MrzSpec spec;
    spec.header = qrxtest::DgmHeaderSpec{3, 7, 611, 1700000000u + pingCnt, 0};
    spec.pingCnt = pingCnt;
    spec.numSoundings = 30;
    return qrxtest::splitIntoPartitions(qrxtest::makeMrz(spec), count);
}

// Takes one datagram from the slot on a thread of its own, with a generous deadline.
std::string takeWithin(const std::shared_ptr<CAssembledSlot>& slot, std::chrono::seconds deadline = 20s)
{
    auto taken = std::async(std::launch::async,
                            [slot]
                            {
                                CDgmBytes dgm;
                                return slot->take(dgm) ? asString(dgm) : std::string("<closed>");
                            });
    if (taken.wait_for(deadline) != std::future_status::ready)
    {
        slot->close();
        return "<timeout>";
    }
    return taken.get();
}

TEST(CMessageReceive, JoinsOutOfOrderPartitionsForTheConsumer)
{
    CMessageReceive engine(0);
    auto slot = std::make_shared<CAssembledSlot>();
    engine.registerConsumer(slot);
    const qrxtest::PartitionSet set = mrzSet(1, 4);
    for (int k : {3, 1, 4, 2})
        engine.push(bytesOf(set.partitions[k - 1]));
    EXPECT_EQ(takeWithin(slot), set.expectedJoin);
    slot->close();
}

TEST(CMessageReceive, JoinedDatagramWaitsForAConsumer)
{
    CMessageReceive engine(0);
    const qrxtest::PartitionSet set = mrzSet(2, 2);
    engine.push(bytesOf(set.partitions[0]));
    engine.push(bytesOf(set.partitions[1]));
    auto slot = std::make_shared<CAssembledSlot>();
    engine.registerConsumer(slot);
    EXPECT_EQ(takeWithin(slot), set.expectedJoin);
    slot->close();
}

TEST(CMessageReceive, LastRegisteredConsumerTakesEverything)
{
    CMessageReceive engine(0);
    auto first = std::make_shared<CAssembledSlot>();
    auto second = std::make_shared<CAssembledSlot>();
    engine.registerConsumer(first);
    engine.registerConsumer(second);
    const qrxtest::PartitionSet a = mrzSet(3, 2);
    const qrxtest::PartitionSet b = mrzSet(4, 2);
    for (const std::string& p : a.partitions)
        engine.push(bytesOf(p));
    for (const std::string& p : b.partitions)
        engine.push(bytesOf(p));
    EXPECT_EQ(takeWithin(second), a.expectedJoin);
    EXPECT_EQ(takeWithin(second), b.expectedJoin);
    first->close();
    second->close();
}

// When the newest consumer goes, the one registered before it takes over.
TEST(CMessageReceive, EarlierConsumerTakesOverWhenTheNewestGoes)
{
    CMessageReceive engine(0);
    auto earlier = std::make_shared<CAssembledSlot>();
    auto newest = std::make_shared<CAssembledSlot>();
    engine.registerConsumer(earlier);
    engine.registerConsumer(newest);
    engine.unregisterConsumer(newest);
    newest->close();
    const qrxtest::PartitionSet set = mrzSet(6, 2);
    engine.push(bytesOf(set.partitions[1]));
    engine.push(bytesOf(set.partitions[0]));
    EXPECT_EQ(takeWithin(earlier), set.expectedJoin);
    earlier->close();
}

// A consumer that goes away while the engine waits on it: the datagram goes to the next one.
TEST(CMessageReceive, ClosedConsumerPassesToTheNextOne)
{
    CMessageReceive engine(0);
    auto gone = std::make_shared<CAssembledSlot>();
    engine.registerConsumer(gone);
    gone->close();
    const qrxtest::PartitionSet set = mrzSet(5, 2);
    engine.push(bytesOf(set.partitions[0]));
    engine.push(bytesOf(set.partitions[1]));
    auto next = std::make_shared<CAssembledSlot>();
    engine.registerConsumer(next);
    EXPECT_EQ(takeWithin(next), set.expectedJoin);
    next->close();
}

struct RunCase
{
    const char* name;
    std::uint64_t firstRun;  // of partition 1
    std::uint64_t secondRun; // of partition 2
    const char* log;
};

class RunTest : public ::testing::TestWithParam<RunCase>
{
};

// A joined datagram belongs to the run whose partitions made it: when that run has no consumer
// left, or the set mixes runs, it is dropped with a log line, and the later run never gets it.
TEST_P(RunTest, DatagramOfAnotherRunIsDropped)
{
    const RunCase& c = GetParam();
    LogCapture log("MESSASSEMBLY");
    CMessageReceive engine(0);
    auto later = std::make_shared<CAssembledSlot>();
    engine.registerConsumer(later, 2);
    const qrxtest::PartitionSet stale = mrzSet(5, 2);
    engine.push(bytesOf(stale.partitions[0]), false, c.firstRun);
    engine.push(bytesOf(stale.partitions[1]), false, c.secondRun);
    const qrxtest::PartitionSet own = mrzSet(6, 2);
    engine.push(bytesOf(own.partitions[0]), false, 2);
    engine.push(bytesOf(own.partitions[1]), false, 2);
    EXPECT_EQ(takeWithin(later), own.expectedJoin) << "the run's own datagram comes first";
    EXPECT_TRUE(engine.waitProcessed(20s));
    EXPECT_EQ(log.count(c.log), 1) << log.all();
    later->close();
}

INSTANTIATE_TEST_SUITE_P(Runs, RunTest,
                         ::testing::Values(RunCase{"stopped_run", 1, 1,
                                                   "joined datagram of a stopped link run dropped"},
                                           RunCase{"mixed_runs", 1, 2, "set of a stopped link run dropped"}),
                         [](const ::testing::TestParamInfo<RunCase>& info)
                         { return std::string(info.param.name); });

// Ending the engine with joined datagrams and no consumer neither hangs nor leaks.
TEST(CMessageReceive, EndsWithUndeliveredInput)
{
    auto engine = std::make_unique<CMessageReceive>(0);
    for (std::uint16_t ping = 10; ping < 20; ++ping)
        for (const std::string& p : mrzSet(ping, 3).partitions)
            engine->push(bytesOf(p));
    engine->push(CDgmBytes());
    engine.reset();
    SUCCEED();
}

TEST(CMessageReceive, BannerNamesTheReconstructMode)
{
    LogCapture log("MESSASSEMBLY");
    {
        CMessageReceive engine(2);
    }
    EXPECT_EQ(log.count("############################################## NEW RUN"), 1);
    EXPECT_EQ(
        log.count(
            "\n\n\n#MWC Reconstruct environment setting: DO_MWC_RECONSTRUCT = 2\nwhere 0 = no reconstruct, "
            "1 = reconstruct using dummy values, 2 reconstruct with existing fragments.\nNote: If "
            "environment variable is changed ORV must be restarted to take effect.\n"),
        1)
        << log.all();
    EXPECT_EQ(log.count("Logging started: "), 1);
}

struct EnvCase
{
    const char* value; // null: unset
    int mode;
};

class ReconstructEnvTest : public ::testing::TestWithParam<EnvCase>
{
};

TEST_P(ReconstructEnvTest, ReadsDecimalOrZero)
{
    if (GetParam().value)
        ::setenv("DO_MWC_RECONSTRUCT", GetParam().value, 1);
    else
        ::unsetenv("DO_MWC_RECONSTRUCT");
    EXPECT_EQ(CMessageReceive::reconstructModeFromEnv(), GetParam().mode);
    ::unsetenv("DO_MWC_RECONSTRUCT");
}

INSTANTIATE_TEST_SUITE_P(Values, ReconstructEnvTest,
                         ::testing::Values(EnvCase{nullptr, 0}, EnvCase{"", 0}, EnvCase{"1", 1},
                                           EnvCase{"2", 2}, EnvCase{"-3", -3}, EnvCase{"two", 0},
                                           EnvCase{"2x", 0}, EnvCase{"99999999999999999999", 0}));

TEST(CMessageReceive, InstanceIsOnePerProcess)
{
    EXPECT_EQ(CMessageReceive::instance(), CMessageReceive::instance());
}
} // namespace
