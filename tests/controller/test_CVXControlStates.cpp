#include "tests/controller/ControllerTestSupport.h"

#include "controller/ControllerSignalIds.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace ctltest;
using C = CVXControl;

struct Row
{
    int signalId; // NO_ROW: an id that no row of the state names
    int nextState;
    const char* job; // "Save": the signal waits in the saved list
};

constexpr int NO_ROW = VXX_GENERIC;

struct StateTable
{
    int state;
    const char* name;
    std::vector<Row> rows; // the first row is the state's default
};

// Every state's rows as the suite's logging road needs them.
const std::vector<StateTable>& expectedTables()
{
    using namespace qrxsig;
    static const std::vector<StateTable> tables = {
        {1, "NEW_IDLE", {
            {NO_ROW, 1, "JobDisregardSig"},
            {50006, 2, "JobReadDB"},
            {52001, 1, "JobReadDBError"},
            {50003, 1, "JobLoggingStopped"},
            {50024, 1, "JobTerminate"},
            {52012, 1, "JobDisregardSig"},
            {50471, 1, "Save"},
            {50473, 1, "Save"},
            {50474, 1, "Save"},
            {50475, 1, "Save"},
        }},
        {2, "NEW_DBINIT", {
            {NO_ROW, 2, "JobDisregardSig"},
            {52002, 3, "JobWaitStart"},
            {52001, 2, "JobReadDBError"},
            {50003, 2, "JobLoggingStopped"},
            {50006, 2, "JobReadDB"},
            {50024, 1, "JobTerminate"},
            {52012, 2, "JobDisregardSig"},
            {50471, 2, "Save"},
            {50473, 2, "Save"},
            {50474, 2, "Save"},
            {50475, 2, "Save"},
        }},
        {3, "NEW_WAIT_START", {
            {NO_ROW, 3, "JobRouteSig"},
            {52009, 3, "JobPosCheck"},
            {52017, 3, "JobAddToIntpolBuf"},
            {50001, 4, "JobPrepareInitLog"},
            {50003, 3, "JobLoggingStopped"},
            {50006, 3, "JobChgSurvey"},
            {50007, 9, "JobPingStop1"},
            {50024, 1, "JobTerminate"},
            {50025, 10, "JobPrepareInitLog"},
            {50026, 3, "Save"},
            {50060, 3, "JobChgWaterColLog"},
            {50061, 3, "JobChgWaterColPD"},
            {50062, 3, "JobChgStavePD"},
            {50762, 3, "JobChgStaveLog"},
            {52012, 3, "JobDisregardSig"},
            {50471, 3, "JobUpdateSubscription"},
            {50473, 3, "JobChgMulticastAddr"},
            {50474, 11, "JobDisregardSig"},
            {50475, 3, "JobDisregardSig"},
            {51120, 3, "Save"},
        }},
        {4, "NEW_PREP_LOGGING", {
            {NO_ROW, 4, "JobRouteSig"},
            {52009, 4, "JobPosCheck"},
            {52017, 4, "JobAddToIntpolBuf"},
            {52020, 4, "JobNewInstParam"},
            {52019, 4, "JobNewRunTParam1"},
            {52018, 4, "JobNewRunTParam2"},
            {51120, 4, "Save"},
            {52003, 5, "JobBeginFirstLine"},
            {50001, 4, "JobPrepareUpd"},
            {50003, 4, "JobLoggingActive"},
            {50006, 4, "Save"},
            {50007, 4, "JobPingStop2"},
            {50024, 1, "JobTerminate"},
            {50025, 7, "JobPrepareUpd"},
            {50026, 4, "Save"},
            {50060, 4, "JobChgWaterColLog"},
            {50061, 4, "JobChgWaterColPD"},
            {50062, 4, "JobChgStavePD"},
            {50762, 4, "JobChgStaveLog"},
            {52006, 4, "JobReqResp"},
            {52007, 4, "JobReportMissingResp1"},
            {52012, 4, "JobDisregardSig"},
            {50471, 4, "JobUpdateSubscription"},
            {50473, 4, "JobChgMulticastAddr"},
            {50474, 12, "JobDisregardSig"},
            {50475, 4, "JobDisregardSig"},
        }},
        {5, "NEW_LOGGING_ACTIVE", {
            {NO_ROW, 5, "JobLogAndRouteSig"},
            {52009, 5, "JobPosCheck"},
            {52017, 5, "JobAddToIntpolBuf"},
            {52016, 5, "JobAddToIntpolBuf"},
            {50001, 6, "JobPrepare"},
            {50025, 7, "JobPrepare"},
            {52019, 5, "JobLogAndRouteSig"},
            {52018, 5, "JobLogAndRouteSig"},
            {50003, 5, "JobLoggingActive"},
            {50006, 5, "Save"},
            {50007, 9, "JobPingStop3"},
            {50024, 1, "JobTerminate"},
            {50026, 5, "Save"},
            {50060, 5, "JobChgWaterColLog"},
            {50061, 5, "JobChgWaterColPD"},
            {50062, 5, "JobChgStavePD"},
            {50762, 5, "JobChgStaveLog"},
            {52012, 5, "JobCheckLoggedSize"},
            {52005, 3, "JobErrorOpenFile1"},
            {50471, 5, "JobUpdateSubscription"},
            {50473, 5, "Save"},
            {50474, 13, "JobDisregardSig"},
            {50475, 5, "JobDisregardSig"},
            {51120, 5, "JobReqPUDgm"},
        }},
        {6, "NEW_PREP_NORMAL_LINE", {
            {NO_ROW, 6, "JobLogAndRouteSig"},
            {52009, 6, "JobPosCheck"},
            {52017, 6, "JobAddToIntpolBuf"},
            {52016, 6, "JobAddToIntpolBuf"},
            {52020, 6, "JobNewInstParam"},
            {52019, 6, "JobNewRunTParam1NL"},
            {52018, 6, "JobRunTParam2NL"},
            {51120, 6, "Save"},
            {52003, 5, "JobBeginNormalLine"},
            {50001, 6, "JobPrepareUpd"},
            {50003, 6, "Save"},
            {50006, 6, "Save"},
            {50007, 9, "JobPingStop3"},
            {50024, 1, "JobTerminate"},
            {50025, 7, "JobPrepareUpd"},
            {50026, 6, "Save"},
            {50060, 6, "JobChgWaterColLog"},
            {50061, 6, "JobChgWaterColPD"},
            {50062, 6, "JobChgStavePD"},
            {50762, 6, "JobChgStaveLog"},
            {52006, 6, "JobReqResp"},
            {52007, 6, "JobReportMissingResp2"},
            {52012, 6, "JobCheckLoggedSize"},
            {50471, 6, "JobUpdateSubscription"},
            {50473, 6, "Save"},
            {50474, 14, "JobDisregardSig"},
            {50475, 6, "JobDisregardSig"},
        }},
        {7, "NEW_PREP_9999_LINE", {
            {NO_ROW, 7, "JobLogAndRouteSig"},
            {52009, 7, "JobPosCheck"},
            {52017, 7, "JobAddToIntpolBuf"},
            {52016, 7, "JobAddToIntpolBuf"},
            {52020, 7, "JobNewInstParam"},
            {52019, 7, "JobNewRunTParam1NL"},
            {52018, 7, "JobRunTParam2NL"},
            {51120, 7, "Save"},
            {52003, 8, "JobBegin9999Line"},
            {52004, 8, "JobBeginRep9999Line"},
            {50001, 6, "JobPrepareChg"},
            {50003, 7, "Save"},
            {50006, 7, "Save"},
            {50007, 9, "JobPingStop3"},
            {50024, 1, "JobTerminate"},
            {50025, 7, "JobPrepareUpd"},
            {50026, 7, "Save"},
            {50060, 7, "JobChgWaterColLog"},
            {50061, 7, "JobChgWaterColPD"},
            {50062, 7, "JobChgStavePD"},
            {50762, 7, "JobChgStaveLog"},
            {52006, 7, "JobReqResp"},
            {52007, 7, "JobReportMissingResp3"},
            {52012, 7, "JobCheckLoggedSize"},
            {50471, 7, "JobUpdateSubscription"},
            {50473, 7, "Save"},
            {50474, 15, "JobDisregardSig"},
            {50475, 7, "JobDisregardSig"},
        }},
        {8, "NEW_LOGGING_STOPPED", {
            {NO_ROW, 8, "JobLogDefaultAndRouteSig"},
            {52009, 8, "JobPosCheck"},
            {52017, 8, "JobAddToIntpolBuf"},
            {52016, 8, "JobAddToIntpolBuf"},
            {52020, 8, "JobLogDefaultAndRouteSig"},
            {52019, 8, "JobLogDefaultAndRouteSig"},
            {52018, 8, "JobLogDefaultAndRouteSig"},
            {51120, 8, "JobReqPUDgm"},
            {50001, 6, "JobPrepare"},
            {50006, 7, "JobPrepChgSurvey"},
            {50007, 9, "JobPingStop4"},
            {50003, 8, "JobLoggingStopped"},
            {50024, 1, "JobTerminate"},
            {50025, 7, "JobPrepareRep9999"},
            {50026, 8, "JobRenameTmp9999"},
            {52005, 8, "JobErrorOpenFile"},
            {50060, 8, "JobChgWaterColLog"},
            {50061, 8, "JobChgWaterColPD"},
            {50062, 8, "JobChgStavePD"},
            {50762, 8, "JobChgStaveLog"},
            {52012, 8, "JobCheckLoggedSize"},
            {50471, 8, "JobUpdateSubscription"},
            {50473, 8, "Save"},
            {50474, 16, "JobDisregardSig"},
            {50475, 8, "JobDisregardSig"},
        }},
        {9, "NEW_PING_STOPPED", {
            {NO_ROW, 9, "JobAddLogAndRouteSig"},
            {52009, 9, "JobPosCheck"},
            {52017, 9, "JobAddToIntpolBuf"},
            {52020, 9, "JobAddLogAndRouteSig"},
            {52019, 9, "JobAddLogAndRouteSig"},
            {52018, 9, "JobAddLogAndRouteSig"},
            {51120, 9, "JobReqPUDgm"},
            {50001, 4, "JobPrepareInitLog"},
            {50006, 9, "JobChgSurvey"},
            {50007, 9, "JobDisregardSig"},
            {50003, 9, "JobLoggingStopped"},
            {50024, 1, "JobTerminate"},
            {50025, 10, "JobPrepareInitLog"},
            {50026, 9, "Save"},
            {50060, 9, "JobChgWaterColLog"},
            {50061, 9, "JobChgWaterColPD"},
            {50062, 9, "JobChgStavePD"},
            {50762, 9, "JobChgStaveLog"},
            {52012, 9, "JobDisregardSig"},
            {50471, 9, "JobUpdateSubscription"},
            {50473, 9, "JobChgMulticastAddr"},
            {50474, 17, "JobDisregardSig"},
            {50475, 9, "JobDisregardSig"},
        }},
        {10, "NEW_PREP_NEW_9999_LINE", {
            {NO_ROW, 10, "JobAddLogAndRouteSig"},
            {52009, 10, "JobPosCheck"},
            {52017, 10, "JobAddToIntpolBuf"},
            {52020, 10, "JobNewInstParam"},
            {52019, 10, "JobNewRunTParam1"},
            {52018, 10, "JobNewRunTParam2"},
            {51120, 10, "Save"},
            {52003, 8, "JobBeginNew9999Line"},
            {50001, 4, "JobPrepareUpd"},
            {50003, 10, "JobLoggingStopped"},
            {50006, 10, "Save"},
            {50007, 9, "JobPingStop4"},
            {50024, 1, "JobTerminate"},
            {50025, 10, "JobPrepareUpd"},
            {50026, 10, "Save"},
            {50060, 10, "JobChgWaterColLog"},
            {50061, 10, "JobChgWaterColPD"},
            {50062, 10, "JobChgStavePD"},
            {50762, 10, "JobChgStaveLog"},
            {52006, 10, "JobReqResp"},
            {52007, 10, "JobReportMissingResp3"},
            {52012, 10, "JobDisregardSig"},
            {50471, 10, "JobUpdateSubscription"},
            {50473, 10, "JobChgMulticastAddr"},
            {50474, 18, "JobDisregardSig"},
            {50475, 10, "JobDisregardSig"},
        }},
        {11, "NEW_P_WAIT_START", {
            {NO_ROW, 11, "JobPassiveRouteSig"},
            {52009, 11, "JobPosCheck"},
            {52017, 11, "JobAddToIntpolBuf"},
            {50001, 12, "JobPassivePrepareInitLog"},
            {50003, 11, "JobLoggingStopped"},
            {50006, 11, "JobChgSurvey"},
            {50007, 17, "JobPassivePingStop1"},
            {50024, 1, "JobTerminate"},
            {50025, 18, "JobPassivePrepareInitLog"},
            {50026, 11, "Save"},
            {50060, 11, "JobPassiveChgWaterColLog"},
            {50061, 11, "JobPassiveChgWaterColPD"},
            {50062, 11, "JobPassiveChgStavePD"},
            {50762, 11, "JobChgStaveLog"},
            {52012, 11, "JobDisregardSig"},
            {50471, 11, "JobUpdateSubscription"},
            {50473, 11, "JobChgMulticastAddr"},
            {50474, 11, "JobDisregardSig"},
            {50475, 3, "JobDisregardSig"},
        }},
        {12, "NEW_P_PREP_LOGGING", {
            {NO_ROW, 12, "JobPassiveRouteSig"},
            {52009, 12, "JobPosCheck"},
            {52017, 12, "JobAddToIntpolBuf"},
            {52003, 13, "JobPassiveBeginFirstLine"},
            {50003, 12, "JobLoggingActive"},
            {50006, 12, "Save"},
            {50007, 12, "JobPassivePingStop2"},
            {50024, 1, "JobTerminate"},
            {50026, 12, "Save"},
            {50060, 12, "JobPassiveChgWaterColLog"},
            {50061, 12, "JobPassiveChgWaterColPD"},
            {50062, 12, "JobPassiveChgStavePD"},
            {50762, 12, "JobChgStaveLog"},
            {52006, 12, "JobReqResp"},
            {52007, 12, "JobReportMissingResp1"},
            {52012, 12, "JobDisregardSig"},
            {50471, 12, "JobUpdateSubscription"},
            {50473, 12, "JobChgMulticastAddr"},
            {50474, 12, "JobDisregardSig"},
            {50475, 4, "JobDisregardSig"},
        }},
        {13, "NEW_P_LOGGING_ACTIVE", {
            {NO_ROW, 13, "JobPassiveLogAndRouteSig"},
            {52009, 13, "JobPosCheck"},
            {52017, 13, "JobAddToIntpolBuf"},
            {52016, 13, "JobAddToIntpolBuf"},
            {50001, 14, "JobPassivePrepare"},
            {50025, 15, "JobPassivePrepare"},
            {50003, 13, "JobLoggingActive"},
            {50006, 13, "Save"},
            {50007, 17, "JobPassivePingStop3"},
            {50024, 1, "JobTerminate"},
            {50026, 13, "Save"},
            {50060, 13, "JobPassiveChgWaterColLog"},
            {50061, 13, "JobPassiveChgWaterColPD"},
            {50062, 13, "JobPassiveChgStavePD"},
            {50762, 13, "JobChgStaveLog"},
            {52012, 13, "JobCheckLoggedSize"},
            {50471, 13, "JobUpdateSubscription"},
            {50473, 13, "Save"},
            {50474, 13, "JobDisregardSig"},
            {50475, 5, "JobDisregardSig"},
        }},
        {14, "NEW_P_PREP_NORMAL_LINE", {
            {NO_ROW, 14, "JobPassiveLogAndRouteSig"},
            {52009, 14, "JobPosCheck"},
            {52017, 14, "JobAddToIntpolBuf"},
            {52016, 14, "JobAddToIntpolBuf"},
            {52003, 13, "JobPassiveBeginNormalLine"},
            {50003, 14, "Save"},
            {50006, 14, "Save"},
            {50007, 17, "JobPassivePingStop3"},
            {50024, 1, "JobTerminate"},
            {50026, 14, "Save"},
            {50060, 14, "JobPassiveChgWaterColLog"},
            {50061, 14, "JobPassiveChgWaterColPD"},
            {50062, 14, "JobPassiveChgStavePD"},
            {50762, 14, "JobChgStaveLog"},
            {52006, 14, "JobReqResp"},
            {52007, 14, "JobReportMissingResp2"},
            {52012, 14, "JobCheckLoggedSize"},
            {50471, 14, "JobUpdateSubscription"},
            {50473, 14, "Save"},
            {50474, 14, "JobDisregardSig"},
            {50475, 6, "JobDisregardSig"},
        }},
        {15, "NEW_P_PREP_9999_LINE", {
            {NO_ROW, 15, "JobPassiveLogAndRouteSig"},
            {52009, 15, "JobPosCheck"},
            {52017, 15, "JobAddToIntpolBuf"},
            {52016, 15, "JobAddToIntpolBuf"},
            {52020, 15, "JobNewInstParam"},
            {52019, 15, "JobNewRunTParam1NL"},
            {52018, 15, "JobRunTParam2NL"},
            {52003, 16, "JobPassiveBegin9999Line"},
            {52004, 16, "JobPassiveBeginRep9999Line"},
            {50003, 15, "Save"},
            {50006, 15, "Save"},
            {50007, 17, "JobPassivePingStop3"},
            {50024, 1, "JobTerminate"},
            {50026, 15, "Save"},
            {50060, 15, "JobPassiveChgWaterColLog"},
            {50061, 15, "JobPassiveChgWaterColPD"},
            {50062, 15, "JobPassiveChgStavePD"},
            {50762, 15, "JobChgStaveLog"},
            {52006, 15, "JobReqResp"},
            {52007, 15, "JobReportMissingResp3"},
            {52012, 15, "JobCheckLoggedSize"},
            {50471, 15, "JobUpdateSubscription"},
            {50473, 15, "Save"},
            {50474, 15, "JobDisregardSig"},
            {50475, 7, "JobDisregardSig"},
        }},
        {16, "NEW_P_LOGGING_STOPPED", {
            {NO_ROW, 16, "JobPassiveLogDefaultAndRouteSig"},
            {52009, 16, "JobPosCheck"},
            {52017, 16, "JobAddToIntpolBuf"},
            {52016, 16, "JobAddToIntpolBuf"},
            {50001, 14, "JobPassivePrepare"},
            {50006, 15, "JobPrepChgSurvey"},
            {50007, 17, "JobPassivePingStop4"},
            {50003, 16, "JobLoggingStopped"},
            {50024, 1, "JobTerminate"},
            {50025, 15, "JobPassivePrepareRep9999"},
            {50026, 16, "JobRenameTmp9999"},
            {50060, 16, "JobPassiveChgWaterColLog"},
            {50061, 16, "JobPassiveChgWaterColPD"},
            {50062, 16, "JobPassiveChgStavePD"},
            {50762, 16, "JobChgStaveLog"},
            {52012, 16, "JobCheckLoggedSize"},
            {50471, 16, "JobUpdateSubscription"},
            {50473, 16, "Save"},
            {50474, 16, "JobDisregardSig"},
            {50475, 8, "JobDisregardSig"},
        }},
        {17, "NEW_P_PING_STOPPED", {
            {NO_ROW, 17, "JobPassiveAddLogAndRouteSig"},
            {52009, 17, "JobPosCheck"},
            {52017, 17, "JobAddToIntpolBuf"},
            {50001, 12, "JobPassivePrepareInitLog"},
            {50006, 17, "JobChgSurvey"},
            {50007, 17, "JobDisregardSig"},
            {50003, 17, "JobLoggingStopped"},
            {50024, 1, "JobTerminate"},
            {50025, 18, "JobPassivePrepareInitLog"},
            {50026, 17, "Save"},
            {50060, 17, "JobPassiveChgWaterColLog"},
            {50061, 17, "JobPassiveChgWaterColPD"},
            {50062, 17, "JobPassiveChgStavePD"},
            {50762, 17, "JobChgStaveLog"},
            {52012, 17, "JobDisregardSig"},
            {50471, 17, "JobUpdateSubscription"},
            {50473, 17, "JobChgMulticastAddr"},
            {50474, 17, "JobDisregardSig"},
            {50475, 9, "JobDisregardSig"},
        }},
        {18, "NEW_P_PREP_NEW_9999_LINE", {
            {NO_ROW, 18, "JobPassiveAddLogAndRouteSig"},
            {52009, 18, "JobPosCheck"},
            {52017, 18, "JobAddToIntpolBuf"},
            {52003, 16, "JobPassiveBeginNew9999Line"},
            {50003, 18, "JobLoggingStopped"},
            {50006, 18, "Save"},
            {50007, 17, "JobPassivePingStop4"},
            {50024, 1, "JobTerminate"},
            {50026, 18, "Save"},
            {50060, 18, "JobPassiveChgWaterColLog"},
            {50061, 18, "JobPassiveChgWaterColPD"},
            {50062, 18, "JobPassiveChgStavePD"},
            {50762, 18, "JobChgStaveLog"},
            {52006, 18, "JobReqResp"},
            {52007, 18, "JobReportMissingResp3"},
            {52012, 18, "JobDisregardSig"},
            {50471, 18, "JobUpdateSubscription"},
            {50473, 18, "JobChgMulticastAddr"},
            {50474, 18, "JobDisregardSig"},
            {50475, 10, "JobDisregardSig"},
        }},
    };
    return tables;
}
void PrintTo(const StateTable& t, std::ostream* os)
{
    *os << t.name;
}

class StateTables : public ::testing::TestWithParam<StateTable>
{
protected:
    void SetUp() override { m_suite.writeTokens({}); }
    TempSuite m_suite;
};

TEST_P(StateTables, EveryRowRunsItsJobAndSetsItsNextState)
{
    const StateTable& table = GetParam();
    TestControl control;
    for (const Row& row : table.rows)
    {
        SCOPED_TRACE("signal " + std::to_string(row.signalId) + " job " + row.job);
        control.setState(table.state);
        const std::vector<std::string> jobs = control.step(row.signalId);
        EXPECT_EQ(control.getState(), row.nextState);
        const std::vector<std::string> expected =
            std::string(row.job) == "Save" ? std::vector<std::string>{} : std::vector<std::string>{row.job};
        EXPECT_EQ(jobs, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(AllStates, StateTables, ::testing::ValuesIn(expectedTables()),
                         [](const ::testing::TestParamInfo<StateTable>& info) { return std::string(info.param.name); });

class TableReader : public TestControl
{
public:
    using CVXControl::stateList;
    using CVXControl::unusedStateTable;
};

// Table 19 is built as the others are, and no state leads to it.
TEST(UnusedStateTable, Table19EndsOnTerminateAndNoStateLeadsToIt)
{
    const C::Transition* table = TableReader::unusedStateTable();
    EXPECT_EQ(table[0].iSignalId, 1);
    EXPECT_EQ(table[0].iNextState, 19);
    EXPECT_NE(table[0].job, nullptr);
    EXPECT_EQ(table[1].iSignalId, qrxsig::VLORV_24);
    EXPECT_EQ(table[1].iNextState, C::NEW_IDLE);
    EXPECT_NE(table[1].job, nullptr);
    EXPECT_NE(table[0].job, table[1].job);
    const C::State* states = TableReader::stateList();
    for (int state = 0; state < C::STATE_COUNT; ++state)
    {
        const C::Transition* rows = states[state].pTransitions;
        for (int i = 0; i <= rows[0].iSignalId; ++i)
            EXPECT_NE(rows[i].iNextState, 19) << states[state].szStateName << " row " << i;
    }
}

void post(TestControl& control, int id)
{
    CFsmSignal* signal = new CORVSignal(id, &control, nullptr, 0);
    control.putInput(signal, true);
}

class StateDeferral : public ::testing::Test
{
protected:
    void SetUp() override { m_suite.writeTokens({}); }
    TempSuite m_suite;
};

TEST_F(StateDeferral, CommandsSavedBeforeTheDatabaseReadRunInOrderInWaitStart)
{
    TestControl control;
    ASSERT_EQ(control.startFsm(1), 0);
    post(control, qrxsig::VLORV_471);
    post(control, qrxsig::VLORV_473);
    post(control, qrxsig::VLORV_474);
    post(control, qrxsig::VLORV_6);        // 1 -> 2, where they are saved once more
    post(control, qrxsig::DB_READ_COMPL);  // 2 -> 3, where they run
    ASSERT_TRUE(waitFor([&] { return control.jobs().size() >= 5; }));
    const std::vector<std::string> expected = {"JobReadDB", "JobWaitStart", "JobUpdateSubscription",
                                               "JobChgMulticastAddr", "JobDisregardSig"};
    EXPECT_EQ(control.jobs(), expected);
    EXPECT_TRUE(waitFor([&] { return control.getState() == C::NEW_P_WAIT_START; }));
}

TEST_F(StateDeferral, WaitStartsRenameRequestWaitsForTheFirstDefaultFile)
{
    TestControl control("QRX_TEST", {"JobWaitStart"});
    ASSERT_EQ(control.startFsm(1), 0);
    post(control, qrxsig::VLORV_6);
    post(control, qrxsig::DB_READ_COMPL);       // JobWaitStart posts VLORV_26, saved in 3
    post(control, qrxsig::VLORV_25);            // 3 -> 10, saved again
    post(control, qrxsig::START_LOG_NEW_LINE);  // 10 -> 8, where it runs
    ASSERT_TRUE(waitFor([&] { return control.jobs().size() >= 5; }));
    const std::vector<std::string> expected = {"JobReadDB", "JobWaitStart", "JobPrepareInitLog",
                                               "JobBeginNew9999Line", "JobRenameTmp9999"};
    EXPECT_EQ(control.jobs(), expected);
    EXPECT_EQ(control.getState(), C::NEW_LOGGING_STOPPED);
}

void post(TestControl& control, int id, std::size_t textBytes)
{
    const std::string text = "$VLORV," + std::to_string(id - 50000) + "," + std::string(textBytes, 'x');
    std::unique_ptr<char[]> bytes(new char[text.size()]);
    text.copy(bytes.get(), text.size());
    CFsmSignal* signal = new CORVSignal(id, &control, std::move(bytes), static_cast<int>(text.size()));
    control.putInput(signal, true);
}

long countOf(const std::vector<std::string>& jobs, const std::string& job)
{
    return std::count(jobs.begin(), jobs.end(), job);
}

// Deferred commands from outside cannot grow memory while a state lasts: a rename request is
// kept once however often it comes, other commands up to the bytes of the bound.
TEST_F(StateDeferral, DeferredCommandsAreBoundedAndTheDropsCounted)
{
    LogCapture log("FSM");
    TestControl control;
    ASSERT_EQ(control.startFsm(1), 0);
    const std::size_t big = 60000;
    const int sent = 100;
    for (int i = 0; i < sent; ++i)
        post(control, qrxsig::VLORV_474, big); // saved in 1 and 2, then 3 -> 11
    post(control, qrxsig::VLORV_6);
    post(control, qrxsig::DB_READ_COMPL);
    for (int i = 0; i < sent; ++i)
        post(control, qrxsig::VLORV_26, big);  // saved in 11
    post(control, qrxsig::VLORV_25);           // 11 -> 18, saved again
    post(control, qrxsig::START_LOG_NEW_LINE); // 18 -> 16, where it runs
    post(control, qrxsig::VLORV_3);            // after all of them
    ASSERT_TRUE(waitFor([&] { return countOf(control.jobs(), "JobLoggingStopped") == 1; }));
    const std::vector<std::string> jobs = control.jobs();
    EXPECT_EQ(countOf(jobs, "JobRenameTmp9999"), 1) << "one rename request is enough";
    const long kept474 = countOf(jobs, "JobDisregardSig");
    const long fit = static_cast<long>(CFsmInput::DEFAULT_SAVE_LIMIT_BYTES /
                                       (sizeof(CORVSignal) + big + std::string("$VLORV,474,").size()));
    EXPECT_EQ(kept474, fit) << "as many as the bytes of the bound hold";
    EXPECT_EQ(control.getState(), C::NEW_P_LOGGING_STOPPED);
    EXPECT_GE(log.count("QRX_TEST: 1 signals waiting for the next state change dropped"), 1) << log.all();
}

TEST_F(StateDeferral, ForgedInternalEventFromTheNetworkIsNotPosted)
{
    TestControl control;
    control.setState(C::NEW_DBINIT);
    ASSERT_EQ(control.startFsm(1), 0);
    // 50000 + 2002 would be DB_READ_COMPL; the parser must not turn it into a signal.
    control.commandSocketParser(new std::string("$VLORV,2002"));
    control.commandSocketParser(new std::string("$VLORV,3"));
    ASSERT_TRUE(waitFor([&] { return !control.jobs().empty(); }));
    EXPECT_EQ(control.jobs(), std::vector<std::string>{"JobLoggingStopped"});
    EXPECT_EQ(control.getState(), C::NEW_DBINIT);
}

TEST_F(StateDeferral, LineNumberOutOfRangeIsRefusedWithAnError)
{
    LogCapture log("QRXCtrl");
    TestControl control;
    control.setState(C::NEW_WAIT_START);
    ASSERT_EQ(control.startFsm(1), 0);
    control.commandSocketParser(new std::string("$VLORV,25,99999999,D:\\s\\9999Default.vlall\n\r"));
    control.commandSocketParser(new std::string("$VLORV,1,-1,D:\\s\\L.vlall\n\r"));
    control.commandSocketParser(new std::string("$VLORV,3"));
    ASSERT_TRUE(waitFor([&] { return !control.jobs().empty(); }));
    EXPECT_EQ(control.jobs(), std::vector<std::string>{"JobLoggingStopped"});
    EXPECT_EQ(control.getState(), C::NEW_WAIT_START);
    EXPECT_EQ(log.count("Line number out of range (0 to 65535), command refused: $VLORV,25,99999999,"), 1)
        << log.all();
    EXPECT_EQ(log.count("command refused: $VLORV,1,-1,"), 1) << log.all();
}

TEST_F(StateDeferral, LoggingModeFollowsTheState)
{
    TestControl control;
    const int expected[C::STATE_COUNT + 1] = {0, 0, 0, 0, 0, 2, 2, 1, 1, 0, 0, 0, 0, 2, 2, 1, 1, 0, 0};
    for (int state = 1; state <= C::STATE_COUNT; ++state)
    {
        control.setState(state);
        EXPECT_EQ(control.getLoggingMode(), expected[state]) << "state " << state;
    }
}

struct NameCase
{
    int id;
    const char* name;
};

TEST(SignalNames, TraceNamesOfTheControllersSignals)
{
    const NameCase cases[] = {
        {_TIMEHANDL, "_TIMEHANDL"},
        {_UNKNOWN, "_UNKNOWN"},
        {50000, "VLORV_0 "}, // single digits are padded to the width of "VLORV_10"
        {50001, "VLORV_1 "},
        {50010, "VLORV_10"},
        {50762, "VLORV_762"},
        {51000, "VLORV_1000"},
        {50091, "50091"}, // no row: printed as its number
        {51120, "R20"},
        {52012, "FILE_SIZE_TIMEOUT"},
        {52015, "52015"},
        {VXX_RANGE_AND_DEPTH, "VXX_RANGE_AND_DEPTH"},
        {VXX_SCOPE, "VXX_SCOPE"},
        {52031, "VLBINARY_TGM"},
        {qrxsig::Q_DATAGRAM, "81"},
    };
    char buffer[SIGNAL_NAME_SIZE];
    for (const NameCase& c : cases)
        EXPECT_STREQ(signalName(qrxsig::controllerSignalNames(), c.id, buffer), c.name) << c.id;
}

} // namespace
