#include "fsm/CFsmTimeSignal.h"
#include "tests/fsm/FsmTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const tagSignalName NAMES[] = {
    {52016, "VXX_RANGE_AND_DEPTH"},
    {52012, "FILE_SIZE_TIMEOUT"},
    {END_OF_TABLE, "END_OF_TABLE"},
};
const std::string GAP(22, ' ');
const std::string NAME_FIELD = "QRX_GENERIC ";

struct TraceFixture
{
    explicit TraceFixture(std::uint8_t mask) : fsm("QRX_GENERIC", NAMES, &trace, mask) {}
    CapturingTrace trace;
    NullFsm fsm;
};

TEST(CFsmTrace, TransitionLineFollowsTheMask)
{
    struct Case
    {
        std::uint8_t mask;
        bool rowMatched;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {3, false, {"\n\n*F: QRX_GENERIC  S: VXX_RANGE_AND_DEP ASt: NEW_IDLE        --> NEW_IDLE       "}},
        {3, true, {"\n\n*F: QRX_GENERIC  S: VXX_RANGE_AND_DEP St:  NEW_IDLE        --> NEW_IDLE       "}},
        {1, true, {"\n\n*F: QRX_GENERIC  St:  NEW_IDLE        --> NEW_IDLE       "}},
        {2, true, {"\n\n*F: QRX_GENERIC  S: VXX_RANGE_AND_DEP "}},
        {4, true, {"\n\n*F: QRX_GENERIC  "}},
        {0, true, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.mask));
        TraceFixture f(c.mask);
        f.fsm.traceTransition(52016, "NEW_IDLE", "NEW_IDLE", c.rowMatched);
        EXPECT_EQ(f.trace.lines(), c.expected);
    }
}

TEST(CFsmTrace, NamesAreCutOrPaddedToTheirFields)
{
    TraceFixture f(31);
    f.fsm.setFsmName("A_VERY_LONG_MACHINE_NAME");
    f.fsm.traceTransition(999, "NEW_PREP_NEW_9999_LINE", "S", false);
    EXPECT_EQ(f.trace.lines(),
              (std::vector<std::string>{
                  "\n\n*F: A_VERY_LONG_ S: 999               ASt: NEW_PREP_NEW_99 --> S              "}));
}

TEST(CFsmTrace, JobDataAndTimerLinesNeedTheirBits)
{
    struct Case
    {
        std::uint8_t mask;
        std::vector<std::string> expected;
    };
    const std::string job = "*F: " + NAME_FIELD + GAP + "Job: Save";
    const std::string data = "*F: " + NAME_FIELD + GAP + "Data: \n\t50% of 4";
    const std::string start = "*F: " + NAME_FIELD + GAP + "T+:  FILE_SIZE_TIMEOUT  Delay: 5000Repeating.\n";
    const std::string stop = "*F: " + NAME_FIELD + GAP + "T-:  FILE_SIZE_TIMEOUT  Delay: 0";
    const Case cases[] = {
        {31, {job, data, start, stop}}, {4, {job}}, {8, {data}}, {16, {start, stop}}, {3, {}}, {0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.mask));
        TraceFixture f(c.mask);
        f.fsm.traceJob("Save");
        f.fsm.traceData("\n\t%s of %d", "50%", 4);
        CFsmTimeSignal timer(_TIMEOUT, 52012, 5000, nullptr, 0);
        f.fsm.traceTimer(&timer, true, "%s", "Repeating.\n");
        CFsmTimeSignal probe(_TIMEOUT, 52012, 0, nullptr, 0);
        f.fsm.traceTimer(&probe, false, "%s", "");
        EXPECT_EQ(f.trace.lines(), c.expected);
    }
}

TEST(CFsmTrace, LongTextsAreCutAtTheirBuffers)
{
    TraceFixture f(31);
    const std::string text(5000, 'x');
    f.fsm.traceJob("%s", text.c_str());
    f.fsm.traceData("%s", text.c_str());
    CFsmTimeSignal timer(_TIMEOUT, 52012, 1, nullptr, 0);
    f.fsm.traceTimer(&timer, true, "%s", text.c_str());
    const std::vector<std::string> lines = f.trace.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), CFsm::JOB_TRACE_SIZE - 1);
    EXPECT_EQ(lines[1].size(), CFsm::DATA_TRACE_SIZE - 1);
    EXPECT_EQ(lines[2].size(), CFsm::TIMER_TRACE_SIZE - 1);
    EXPECT_EQ(lines[0].back(), 'x');
}

TEST(CFsmTrace, PercentInAnOutsideTextReachesTheLogPlain)
{
    TraceFixture f(31);
    f.fsm.traceData("%s", "$VLORV,%s%n%d");
    EXPECT_EQ(f.trace.lines(), (std::vector<std::string>{"*F: " + NAME_FIELD + GAP + "Data: $VLORV,%s%n%d"}));
}

TEST(CFsmTrace, MaskIsStoredWithBit7WhenNonZero)
{
    NullFsm fsm;
    fsm.setTrace(nullptr, 0);
    EXPECT_EQ(fsm.traceMask(), 0);
    fsm.setTrace(nullptr, 4);
    EXPECT_EQ(fsm.traceMask(), 0x84);
}
} // namespace
