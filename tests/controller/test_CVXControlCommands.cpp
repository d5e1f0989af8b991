#include "tests/controller/ControllerTestSupport.h"

#include "controller/CStatusSentence.h"
#include "controller/ControllerSignalIds.h"
#include "controller/RoutingTables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace ctltest;
using C = CVXControl;

const std::set<std::string> COMMAND_JOBS = {
    "JobLoggingActive", "JobLoggingStopped", "JobChgWaterColLog", "JobChgWaterColPD", "JobChgStavePD",
    "JobChgStaveLog",   "JobReqPUDgm",       "JobWaitStart",      "JobTerminate",     "JobDisregardSig"};

// A controller whose command jobs run for real, with socket 1003 and the request port on listeners.
class CommandJobs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_suite.writeTokens({});
        m_control = std::make_unique<TestControl>("QRX_TEST", COMMAND_JOBS);
        m_control->createIoContexts();
        m_control->openSendSocket(sendsock::GUI_STATE, m_gui.port());
        m_control->fillRoutes();
        m_control->m_iRequestPort = m_requests.port();
    }

    void command(int state, int id, const std::string& text)
    {
        m_control->setState(state);
        m_control->step(id, text);
    }

    TempSuite m_suite;
    UdpListener m_gui;
    UdpListener m_requests;
    std::unique_ptr<TestControl> m_control;
};

struct QueryCase
{
    const char* name;
    int state;
    const char* reply;
};

void PrintTo(const QueryCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoggingStateQuery : public CommandJobs, public ::testing::WithParamInterface<QueryCase>
{
};

TEST_P(LoggingStateQuery, AnswersOnTheStateSocket)
{
    command(GetParam().state, qrxsig::VLORV_3, "$VLORV,3\n\r");
    const std::optional<std::string> got = m_gui.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, GetParam().reply);
    EXPECT_EQ(m_control->getState(), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(States, LoggingStateQuery,
                         ::testing::Values(QueryCase{"idle", C::NEW_IDLE, "$VLORV,4,0\n\r"},
                                           QueryCase{"dbInit", C::NEW_DBINIT, "$VLORV,4,0\n\r"},
                                           QueryCase{"waitStart", C::NEW_WAIT_START, "$VLORV,4,0\n\r"},
                                           QueryCase{"prepLogging", C::NEW_PREP_LOGGING, "$VLORV,4,1\n\r"},
                                           QueryCase{"loggingActive", C::NEW_LOGGING_ACTIVE, "$VLORV,4,1\n\r"},
                                           QueryCase{"loggingStopped", C::NEW_LOGGING_STOPPED, "$VLORV,4,0\n\r"},
                                           QueryCase{"passiveActive", C::NEW_P_LOGGING_ACTIVE, "$VLORV,4,1\n\r"},
                                           QueryCase{"passivePingStopped", C::NEW_P_PING_STOPPED,
                                                     "$VLORV,4,0\n\r"}),
                         [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

TEST_F(CommandJobs, WaterColumnNoticeOnlyWhenLogOrDisplayChanges)
{
    const int s = C::NEW_WAIT_START;
    command(s, qrxsig::VLORV_60, "$VLORV,60,S:1\n\r");
    EXPECT_EQ(m_requests.receive(), std::string("$VLORV,461,,\n\r"));
    EXPECT_TRUE(m_control->m_bWcLog);
    command(s, qrxsig::VLORV_61, "$VLORV,61,S:1\n\r"); // log already on: nothing to tell
    command(s, qrxsig::VLORV_60, "$VLORV,60,S:0\n\r"); // display still on
    EXPECT_FALSE(m_requests.receive(std::chrono::milliseconds(200)));
    command(s, qrxsig::VLORV_61, "$VLORV,61,S:0\r\n");
    EXPECT_EQ(m_requests.receive(), std::string("$VLORV,460,,\n\r"));
    EXPECT_FALSE(m_control->m_bWcLog);
    EXPECT_FALSE(m_control->m_bWcDisplay);
}

TEST_F(CommandJobs, FirstWaterColumnCommandAfterTheDatabaseReadAlwaysTells)
{
    command(C::NEW_DBINIT, qrxsig::DB_READ_COMPL, "");
    ASSERT_EQ(m_control->getState(), C::NEW_WAIT_START);
    command(C::NEW_WAIT_START, qrxsig::VLORV_60, "$VLORV,60,S:0\n\r");
    EXPECT_EQ(m_requests.receive(), std::string("$VLORV,460,,\n\r"));
    command(C::NEW_WAIT_START, qrxsig::VLORV_60, "$VLORV,60,S:0\n\r");
    EXPECT_FALSE(m_requests.receive(std::chrono::milliseconds(200)));
}

TEST_F(CommandJobs, ValuesWithoutTextAfterTheColonReadAsOff)
{
    m_control->m_bWcLog = true;
    command(C::NEW_LOGGING_ACTIVE, qrxsig::VLORV_60, "$VLORV,60,S\n\r");
    EXPECT_FALSE(m_control->m_bWcLog);
    EXPECT_EQ(m_requests.receive(), std::string("$VLORV,460,,\n\r"));
    // A command without any text changes nothing and tells nothing.
    m_control->m_bWcLog = true;
    command(C::NEW_LOGGING_ACTIVE, qrxsig::VLORV_60, "");
    EXPECT_TRUE(m_control->m_bWcLog);
    EXPECT_FALSE(m_requests.receive(std::chrono::milliseconds(200)));
}

TEST_F(CommandJobs, StaveDisplayTellsEveryCommandAndStaveLogNone)
{
    command(C::NEW_PING_STOPPED, qrxsig::VLORV_62, "$VLORV,62,S:1\n\r");
    EXPECT_EQ(m_requests.receive(), std::string("$VLORV,463,,\n\r"));
    command(C::NEW_PING_STOPPED, qrxsig::VLORV_62, "$VLORV,62,S:1\n\r");
    EXPECT_EQ(m_requests.receive(), std::string("$VLORV,463,,\n\r"));
    command(C::NEW_PING_STOPPED, qrxsig::VLORV_62, "$VLORV,62,S:0\n\r");
    EXPECT_EQ(m_requests.receive(), std::string("$VLORV,462,,\n\r"));
    EXPECT_FALSE(m_control->m_bStaveDisplay);

    command(C::NEW_P_LOGGING_STOPPED, qrxsig::VLORV_762, "$VLORV,762,S:1\n\r");
    EXPECT_TRUE(m_control->m_bStaveLog);
    EXPECT_FALSE(m_requests.receive(std::chrono::milliseconds(200)));
}

TEST_F(CommandJobs, RequestSentenceAsksForTheParameterDatagrams)
{
    for (int state : {C::NEW_LOGGING_ACTIVE, C::NEW_LOGGING_STOPPED, C::NEW_PING_STOPPED})
    {
        command(state, qrxsig::R20, "$VLR20,\n\r");
        EXPECT_EQ(m_requests.receive(), std::string("$VLORV,454,\n\r")) << "state " << state;
    }
}

TEST_F(CommandJobs, TerminateAnnouncesStopAndEndsInIdle)
{
    auto* subscriber = new RecordingSubscriber();
    m_control->m_pDatagramSubscriber.reset(subscriber);
    m_control->m_strSurveyName = "S1";
    m_control->m_nLineCnt = 3;
    std::atomic<bool> terminated{false};
    QObject::connect(m_control.get(), &CVXControl::terminate, [&terminated] { terminated = true; });

    command(C::NEW_LOGGING_ACTIVE, qrxsig::VLORV_24, "$VLORV,24\n\r");
    EXPECT_TRUE(terminated);
    EXPECT_EQ(m_control->getState(), C::NEW_IDLE);
    const auto sent = subscriber->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "$VLR00");
    EXPECT_EQ(sent[0].second, CStatusSentence::build("R00", 0, "S1", 3, 0));
}

} // namespace
