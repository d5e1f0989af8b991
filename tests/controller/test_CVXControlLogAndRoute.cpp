// The log-and-route jobs, the position records and prediction, and the file-size report, one
// transition at a time on a controller whose send sockets point at listeners of the test.
#include "tests/controller/ControllerTestSupport.h"

#include "VLUtils/CCalcPingPos.h"
#include "controller/CQDatagram.h"
#include "controller/ControllerSignalIds.h"
#include "controller/RoutingTables.h"
#include "tests/support/DatagramBuilder.h"
#include "tests/support/LogCapture.h"
#include "util/CVlallUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

using namespace ctltest;
using C = CVXControl;
namespace fs = std::filesystem;

const uint16_t MODEL = 2060;
const uint16_t SERIAL = 40;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class JobControl : public TestControl
{
public:
    JobControl() : TestControl("QRX_JOBS") {}
    using CVXControl::JobhandleInterpolVal;
    using CVXControl::lineFiles;
    using CVXControl::LogAndIndexFilesClose;
    using CVXControl::LogAndIndexFilesOpen;
    using CVXControl::m_bWcSeparate;
    using CVXControl::m_iFilterModelCode;
    using CVXControl::m_iHeading;
    using CVXControl::m_iMaxPrediction;
    using CVXControl::m_iPredictionIntervalMs;
    using CVXControl::m_iPredictionOn;
    using CVXControl::m_strCurrFile;
    using CVXControl::m_strNewFile;
    using CVXControl::openDefaultLogFile;

    // The follow-up signals the jobs posted, dispatched as the engine would.
    void drainInternal()
    {
        while (std::unique_ptr<CFsmSignal> next = m_pInput->popInternal())
        {
            auto* signal = static_cast<CORVSignal*>(next.release());
            fsmStep(signal);
            delete signal;
        }
    }

protected:
    bool interceptJob(const char* job, CORVSignal*& signal) override
    {
        TestControl::interceptJob(job, signal);
        return false;
    }
};

class LogAndRoute : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        m_suite.writeTokens({});
        m_control = std::make_unique<JobControl>();
        m_control->createIoContexts();
        m_control->openSendSocket(sendsock::GUI_STATE, m_gui.port());
        m_control->openSendSocket(sendsock::EDGE, m_edge.port());
        m_control->openSendSocket(sendsock::MAIN_APP, m_mainApp.port());
        m_control->openSendSocket(sendsock::ALERT, m_alert.port());
        m_control->fillRoutes();
        m_control->m_iModelCode = MODEL;
        m_control->m_iFilterModelCode = MODEL;
        m_control->m_iSerialNumber = SERIAL;
    }

    void TearDown() override { m_control.reset(); }

    void openLine(const std::string& name)
    {
        m_control->m_strCurrFile = m_suite.root() + "/" + name;
        ASSERT_TRUE(m_control->LogAndIndexFilesOpen());
    }

    void step(int state, int id, const std::string& dgm)
    {
        m_control->setState(state);
        m_control->step(id, dgm);
        m_control->drainInternal();
    }

    qrxtest::DgmHeaderSpec header(uint8_t serial = SERIAL, uint32_t sec = 1668168184) const
    {
        qrxtest::DgmHeaderSpec h;
        h.echoSounderId = MODEL;
        h.systemId = serial;
        h.timeSec = sec;
        return h;
    }
    std::string spo(uint32_t sec, double lat, uint16_t status = 1) const
    {
        qrxtest::SpoSpec spec;
        spec.header = header(SERIAL, sec);
        spec.sensorStatus = status;
        spec.latitude_deg = lat;
        spec.longitude_deg = 10.0;
        return qrxtest::makeSpo(spec);
    }

    // The position records that reached the edge port, by kind.
    std::vector<int16_t> recordKinds(std::size_t count)
    {
        std::vector<int16_t> kinds;
        for (std::size_t i = 0; i < count; ++i)
        {
            const std::optional<std::string> record = m_edge.receive();
            if (!record)
                break;
            kinds.push_back(CQDatagram::kind(record->data(), record->size()));
            m_lastRecord = *record;
        }
        return kinds;
    }

    TempSuite m_suite;
    UdpListener m_gui;
    UdpListener m_edge;
    UdpListener m_mainApp;
    UdpListener m_alert;
    std::unique_ptr<JobControl> m_control;
    std::string m_lastRecord;
};

TEST_F(LogAndRoute, SounderFilterKeepsOtherSoundersOutOfTheLineOnly)
{
    openLine("L1.vlall_frag");
    const std::string own = qrxtest::makeGeneric("#IOP", header(SERIAL), 24);
    const std::string other = qrxtest::makeGeneric("#IOP", header(7), 24);
    step(C::NEW_LOGGING_ACTIVE, VXX_OP_RUNTIME, own);
    EXPECT_EQ(m_edge.receive(), own) << "an #IOP goes to the edge port";
    step(C::NEW_LOGGING_ACTIVE, VXX_OP_RUNTIME, other);
    EXPECT_FALSE(m_edge.receive(300ms)) << "dropped, not routed";
    step(C::NEW_WAIT_START, VXX_OP_RUNTIME, other);
    EXPECT_EQ(m_edge.receive(), other) << "the waiting states route every sounder's datagrams";
    // A command text without a row of its own passes the filter and is routed, not logged.
    step(C::NEW_LOGGING_ACTIVE, qrxsig::VLORV_39, "$VLORV,39,x\n\r");
    EXPECT_EQ(m_gui.receive(), std::string("$VLORV,39,x\n\r"));

    m_control->m_iSerialNumber = 101; // takes every serial of the model
    step(C::NEW_LOGGING_ACTIVE, VXX_OP_RUNTIME, other);
    EXPECT_EQ(m_edge.receive(), other);
    ASSERT_TRUE(m_control->LogAndIndexFilesClose());
    EXPECT_EQ(readFile(m_suite.root() + "/L1.vlall_frag"), own + other);
}

// While the first file is prepared, the sounder's datagrams are routed and written nowhere: the
// log counts them (the first at once, the rest with the next datagram written). Commands, and
// datagrams while nothing is to be logged, are not counted.
TEST_F(LogAndRoute, DatagramsBeforeTheFirstFileAreCountedInTheLog)
{
    LogCapture log("QRXCtrl");
    const std::string skm = qrxtest::makeGeneric("#SKM", header(), 64);
    const std::string mwc = qrxtest::makeGeneric("#MWC", header(), 64);
    step(C::NEW_WAIT_START, VXX_ATTITUDE_VELOCITY, skm);
    step(C::NEW_PREP_LOGGING, VXX_ATTITUDE_VELOCITY, skm);
    step(C::NEW_PREP_LOGGING, VXX_WATER_COLUMN, mwc);
    step(C::NEW_PREP_LOGGING, qrxsig::VLORV_39, "$VLORV,39,x\n\r");
    const std::string text = "Received while the first file was prepared, routed and not logged: ";
    EXPECT_EQ(log.count(text), 1) << log.all();
    EXPECT_TRUE(log.contains(text + "1 datagrams in all")) << log.all();
    openLine("L1.vlall_frag");
    step(C::NEW_LOGGING_ACTIVE, VXX_WATER_COLUMN, mwc);
    step(C::NEW_LOGGING_ACTIVE, VXX_WATER_COLUMN, mwc);
    EXPECT_EQ(log.count(text), 2) << log.all();
    EXPECT_TRUE(log.contains(text + "2 datagrams in all")) << log.all();
}

TEST_F(LogAndRoute, ValidFixesGiveOrigoRecordsAndAJumpAStandardOne)
{
    m_control->m_bJumpCheckOn = true;
    m_control->m_iJumpLimit = 3000;
    step(C::NEW_WAIT_START, VXX_POSITION, spo(100, 59.0));
    step(C::NEW_WAIT_START, VXX_POSITION, spo(101, 59.00005));
    step(C::NEW_WAIT_START, VXX_POSITION, spo(102, 59.0001, 0)); // no usable position: no record
    step(C::NEW_WAIT_START, VXX_POSITION, spo(103, 59.0001));
    EXPECT_EQ(recordKinds(3),
              (std::vector<int16_t>{CQDatagram::KIND_ORIGO, CQDatagram::KIND_ORIGO, CQDatagram::KIND_ORIGO}));
    step(C::NEW_WAIT_START, VXX_POSITION, spo(104, 59.5));
    EXPECT_EQ(recordKinds(1), std::vector<int16_t>{CQDatagram::KIND_STANDARD});
    EXPECT_NEAR(vlall::readLE<int32_t>(m_lastRecord.data() + 16) / 2e7, 59.00015, 1e-6)
        << "the record carries the substitute's position";
    EXPECT_FALSE(m_edge.receive(300ms)) << "one record per fix";
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(m_alert.receive()) << "and each record also to the alert port";
}

TEST_F(LogAndRoute, HeadingOfAValidAttitudeGoesIntoTheRecords)
{
    qrxtest::SkmSpec spec;
    spec.header = header();
    spec.headings = {123.45f};
    step(C::NEW_LOGGING_ACTIVE, VXX_ATTITUDE_VELOCITY, qrxtest::makeSkm(spec));
    EXPECT_EQ(m_control->m_iHeading, 12345);
    spec.sensorStatus = 0x11; // invalid data: the heading stays
    spec.headings = {10.0f};
    step(C::NEW_LOGGING_ACTIVE, VXX_ATTITUDE_VELOCITY, qrxtest::makeSkm(spec));
    EXPECT_EQ(m_control->m_iHeading, 12345);
    step(C::NEW_WAIT_START, VXX_POSITION, spo(100, 59.0));
    ASSERT_EQ(recordKinds(1).size(), 1u);
    EXPECT_EQ(vlall::readLE<uint16_t>(m_lastRecord.data() + 30), 12345);
}

TEST_F(LogAndRoute, PredictionContinuesTheTrackWithStandardRecords)
{
    m_control->m_iPredictionOn = 1;
    m_control->m_iPredictionIntervalMs = 60000;
    m_control->m_iMaxPrediction = 10;
    step(C::NEW_LOGGING_ACTIVE, qrxsig::POSITION_TIMEOUT, "");
    EXPECT_FALSE(m_edge.receive(300ms)) << "nothing to continue yet";
    step(C::NEW_WAIT_START, VXX_POSITION, spo(100, 59.0));
    step(C::NEW_WAIT_START, VXX_POSITION, spo(101, 59.00005));
    ASSERT_EQ(recordKinds(2).size(), 2u);
    step(C::NEW_LOGGING_ACTIVE, qrxsig::POSITION_TIMEOUT, "");
    EXPECT_EQ(recordKinds(1), std::vector<int16_t>{CQDatagram::KIND_STANDARD});
    EXPECT_GE(vlall::readLE<int32_t>(m_lastRecord.data() + 16), static_cast<int32_t>(59.00005 * 2e7))
        << "at or ahead of the last fix, northwards";
    const std::vector<std::string> jobs = m_control->jobs();
    EXPECT_NE(std::find(jobs.begin(), jobs.end(), "JobRouteSig"), jobs.end()) << "the prediction is routed";
}

// A ping between two fixes: held by the interpolator, handed back with its position when the
// second fix arrives, and logged after it; never given to the interpolator again.
TEST_F(LogAndRoute, InterpolationGateLogsThePingWithItsPositionAfterTheNextFix)
{
    m_control->m_bInterpolate = true;
    openLine("L2.vlall_frag");
    qrxtest::MrzSpec spec;
    spec.header = header(SERIAL, 100);
    spec.header.timeNanoSec = 500000000;
    qrxtest::MrzLayout layout;
    const std::string ping = qrxtest::makeMrz(spec, &layout);
    step(C::NEW_LOGGING_ACTIVE, VXX_POSITION, spo(100, 59.0));
    step(C::NEW_LOGGING_ACTIVE, VXX_RANGE_AND_DEPTH, ping);
    EXPECT_EQ(calcPingPosInstance()->pingCount(), 1u);
    step(C::NEW_LOGGING_ACTIVE, VXX_POSITION, spo(101, 60.0));
    EXPECT_EQ(calcPingPosInstance()->pingCount(), 0u) << "handed back, not taken again";
    EXPECT_EQ(calcPingPosInstance()->fixCount(), 2u);

    ASSERT_TRUE(m_control->LogAndIndexFilesClose());
    const std::string logged = readFile(m_suite.root() + "/L2.vlall_frag");
    const std::string fixes = spo(100, 59.0) + spo(101, 60.0);
    ASSERT_EQ(logged.size(), fixes.size() + ping.size());
    EXPECT_EQ(logged.substr(0, fixes.size()), fixes);
    const std::string back = logged.substr(fixes.size());
    EXPECT_EQ(static_cast<uint8_t>(back[layout.pingInfo + 120]), 2);
    EXPECT_NEAR(vlall::readLE<double>(back.data() + layout.pingInfo + 124), 59.5, 1e-9);
    EXPECT_NEAR(vlall::readLE<double>(back.data() + layout.pingInfo + 132), 10.0, 1e-9);
}

// A ping stop closes the line with the pings the interpolator still holds: one between two
// fixes (no run since the second fix came within a second of the last) positioned, one after
// the last fix marked as waited too long. None is left for the next line.
TEST_F(LogAndRoute, PingStopLogsThePingsTheInterpolatorStillHolds)
{
    m_control->m_bInterpolate = true;
    openLine("L5.vlall_frag");
    qrxtest::MrzLayout layout;
    auto mrzAt = [&](uint32_t nanoSec, uint16_t pingCnt)
    {
        qrxtest::MrzSpec spec;
        spec.header = header(SERIAL, 200);
        spec.header.timeNanoSec = nanoSec;
        spec.pingCnt = pingCnt;
        return qrxtest::makeMrz(spec, &layout);
    };
    auto fixAt = [&](uint32_t nanoSec, double lat)
    {
        qrxtest::SpoSpec spec;
        spec.header = header(SERIAL, 200);
        spec.header.timeNanoSec = nanoSec;
        spec.sensorStatus = 1;
        spec.latitude_deg = lat;
        spec.longitude_deg = 10.0;
        return qrxtest::makeSpo(spec);
    };
    const std::vector<std::string> fixes = {fixAt(0, 59.0), fixAt(400000000, 60.0), fixAt(800000000, 61.0)};
    const std::vector<std::string> pings = {mrzAt(200000000, 1), mrzAt(600000000, 2), mrzAt(900000000, 3)};
    for (std::size_t i = 0; i < fixes.size(); ++i)
    {
        step(C::NEW_LOGGING_ACTIVE, VXX_POSITION, fixes[i]);
        step(C::NEW_LOGGING_ACTIVE, VXX_RANGE_AND_DEPTH, pings[i]);
    }
    ASSERT_GE(calcPingPosInstance()->pingCount(), 1u) << "the ping after the last fix waits";

    step(C::NEW_LOGGING_ACTIVE, qrxsig::VLORV_7, "$VLORV,7,\n\r");
    EXPECT_EQ(calcPingPosInstance()->pingCount(), 0u);
    EXPECT_FALSE(m_control->lineFiles().rawOpen());
    const std::string logged = readFile(m_suite.root() + "/L5.vlall_frag");
    std::size_t total = 0;
    for (const std::string& dgm : fixes)
        total += dgm.size();
    for (const std::string& dgm : pings)
        total += dgm.size();
    ASSERT_EQ(logged.size(), total) << "every fix and every ping, once";
    // The pings in the order they were logged, found by their size fields.
    std::vector<std::string> loggedPings;
    for (std::size_t at = 0; at + 8 <= logged.size();)
    {
        const auto size = vlall::readLE<uint32_t>(logged.data() + at);
        ASSERT_GE(size, 8u);
        if (logged.compare(at + 4, 4, "#MRZ") == 0)
            loggedPings.push_back(logged.substr(at, size));
        at += size;
    }
    ASSERT_EQ(loggedPings.size(), 3u);
    struct
    {
        uint8_t info;
        uint8_t status;
        double latitude;
    } const expected[] = {{2, 0, 59.5}, {2, 0, 60.5}, {0, 3, 0.0}};
    for (std::size_t i = 0; i < 3; ++i)
    {
        const std::string& ping = loggedPings[i];
        const auto& e = expected[i];
        EXPECT_EQ(CVlallUtils::pingCnt(DgmView(ping)), i + 1);
        EXPECT_EQ(static_cast<uint8_t>(ping[layout.pingInfo + 120]), e.info) << i;
        EXPECT_EQ(static_cast<uint8_t>(ping[layout.pingInfo + 121]), e.status) << i;
        if (e.info == 2)
        {
            EXPECT_NEAR(vlall::readLE<double>(ping.data() + layout.pingInfo + 124), e.latitude, 1e-9) << i;
        }
    }
}

// The terminate path flushes the open line with the pings that still wait for a newer fix.
TEST_F(LogAndRoute, TerminateLogsThePingsTheInterpolatorStillHolds)
{
    m_control->m_bInterpolate = true;
    openLine("L6.vlall_frag");
    qrxtest::MrzSpec spec;
    spec.header = header(SERIAL, 300);
    spec.header.timeNanoSec = 500000000;
    qrxtest::MrzLayout layout;
    const std::string ping = qrxtest::makeMrz(spec, &layout);
    step(C::NEW_LOGGING_ACTIVE, VXX_POSITION, spo(300, 59.0));
    step(C::NEW_LOGGING_ACTIVE, VXX_RANGE_AND_DEPTH, ping);
    ASSERT_EQ(calcPingPosInstance()->pingCount(), 1u);

    step(C::NEW_LOGGING_ACTIVE, qrxsig::VLORV_24, "$VLORV,24\n\r");
    EXPECT_EQ(calcPingPosInstance()->pingCount(), 0u);
    const std::string logged = readFile(m_suite.root() + "/L6.vlall_frag");
    const std::string fix = spo(300, 59.0);
    ASSERT_EQ(logged.size(), fix.size() + ping.size()) << "the fix and the waiting ping reach the file";
    EXPECT_EQ(static_cast<uint8_t>(logged[fix.size() + layout.pingInfo + 121]), 3);
}

struct WaitingPingCase
{
    const char* name;
    int state;
    int signalId;
    const char* text;
    bool defaultFile;        // the file open is a default file
    bool nextFile;           // the signal begins the next line
    bool handedBack = false; // the ping is back from the interpolator, in the queue behind the signal
};

void PrintTo(const WaitingPingCase& c, std::ostream* os)
{
    *os << c.name;
}

class WaitingPings : public LogAndRoute, public ::testing::WithParamInterface<WaitingPingCase>
{
};

// A ping that waits for a newer fix when its file closes belongs to that file: the default
// file's ping stop and a line change take it there, never into the next line. So does a ping
// the interpolator has handed back that still waits in the queue behind the signal.
TEST_P(WaitingPings, LandInTheFileOpenWhenTheyCame)
{
    const WaitingPingCase& c = GetParam();
    m_control->m_bInterpolate = true;
    const std::string open = m_suite.root() + (c.defaultFile ? "/9999Default.vlall" : "/L7.vlall_frag");
    m_control->m_strCurrFile = open;
    ASSERT_TRUE(c.defaultFile ? m_control->openDefaultLogFile() : m_control->LogAndIndexFilesOpen());
    qrxtest::MrzSpec spec;
    spec.header = header(SERIAL, 400);
    spec.header.timeNanoSec = 500000000;
    qrxtest::MrzLayout layout;
    const std::string ping = qrxtest::makeMrz(spec, &layout);
    step(c.state, VXX_POSITION, spo(400, 59.0));
    if (c.handedBack)
    {
        char* handed = new char[ping.size()];
        ping.copy(handed, ping.size());
        m_control->JobhandleInterpolVal(handed, static_cast<int>(ping.size()));
    }
    else
    {
        step(c.state, VXX_RANGE_AND_DEPTH, ping);
        ASSERT_EQ(calcPingPosInstance()->pingCount(), 1u);
    }

    m_control->m_strNewFile = m_suite.root() + (c.state == C::NEW_PREP_9999_LINE ? "/9999Default.vlall" : "/L8.vlall_frag");
    step(c.state, c.signalId, c.text);
    EXPECT_EQ(calcPingPosInstance()->pingCount(), 0u);
    const std::string next = m_control->m_strCurrFile;
    if (c.nextFile)
    {
        ASSERT_NE(next, open) << "the next file began";
        ASSERT_TRUE(m_control->LogAndIndexFilesClose());
    }
    EXPECT_FALSE(m_control->lineFiles().rawOpen());
    const std::string logged = readFile(open);
    const std::string fix = spo(400, 59.0);
    ASSERT_EQ(logged.size(), fix.size() + ping.size()) << "the fix and the waiting ping";
    EXPECT_EQ(logged.compare(fix.size() + 4, 4, "#MRZ"), 0);
    EXPECT_EQ(static_cast<uint8_t>(logged[fix.size() + layout.pingInfo + 121]), c.handedBack ? 0 : 3)
        << "handed back as it was, or marked as waited too long";
    if (c.nextFile)
    {
        EXPECT_EQ(readFile(next).find("#MRZ"), std::string::npos) << "nothing of the line before";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Closes, WaitingPings,
    testing::Values(
        WaitingPingCase{"DefaultFilePingStop", C::NEW_LOGGING_STOPPED, qrxsig::VLORV_7, "$VLORV,7,\n\r", true, false},
        WaitingPingCase{"PassiveDefaultFilePingStop", C::NEW_P_LOGGING_STOPPED, qrxsig::VLORV_7, "$VLORV,7,\n\r",
                        true, false},
        WaitingPingCase{"LineChange", C::NEW_PREP_NORMAL_LINE, qrxsig::START_LOG_NEW_LINE, "", false, true},
        WaitingPingCase{"PassiveLineChange", C::NEW_P_PREP_NORMAL_LINE, qrxsig::START_LOG_NEW_LINE, "", false,
                        true},
        WaitingPingCase{"DefaultFileToLine", C::NEW_PREP_NORMAL_LINE, qrxsig::START_LOG_NEW_LINE, "", true, true},
        WaitingPingCase{"LineToDefaultFile", C::NEW_PREP_9999_LINE, qrxsig::START_LOG_NEW_LINE, "", false, true},
        WaitingPingCase{"HandedBackLinePingStop", C::NEW_LOGGING_ACTIVE, qrxsig::VLORV_7, "$VLORV,7,\n\r", false,
                        false, true},
        WaitingPingCase{"HandedBackDefaultFilePingStop", C::NEW_LOGGING_STOPPED, qrxsig::VLORV_7, "$VLORV,7,\n\r",
                        true, false, true},
        WaitingPingCase{"HandedBackLineChange", C::NEW_PREP_NORMAL_LINE, qrxsig::START_LOG_NEW_LINE, "", false,
                        true, true}),
    [](const testing::TestParamInfo<WaitingPingCase>& info) { return info.param.name; });

TEST_F(LogAndRoute, InterpolationGateLogsAtOnceWhatTheInterpolatorMustNotHave)
{
    m_control->m_bInterpolate = true;
    openLine("L4.vlall_frag");
    qrxtest::MrzSpec final;
    final.header = header();
    final.positionInfo = 2; // never interpolated, not even when forced
    qrxtest::MrzSpec noRoom;
    noRoom.header = header();
    noRoom.header.timeNanoSec = 1;
    noRoom.pingInfoSize = 130; // no room for the position
    qrxtest::MrzSpec untimed;
    untimed.header = header(SERIAL, 0);
    const std::vector<std::string> pings = {qrxtest::makeMrz(final), qrxtest::makeMrz(noRoom),
                                            qrxtest::makeMrz(untimed)};
    m_control->m_bForceInterpolation = true;
    std::string expected;
    for (const std::string& ping : pings)
    {
        step(C::NEW_LOGGING_ACTIVE, VXX_RANGE_AND_DEPTH, ping);
        expected += ping;
    }
    // Partitioned logging bypasses the gate.
    m_control->m_bPartitioned = true;
    qrxtest::MrzSpec open;
    open.header = header();
    open.header.timeNanoSec = 2;
    step(C::NEW_LOGGING_ACTIVE, VXX_RANGE_AND_DEPTH, qrxtest::makeMrz(open));
    expected += qrxtest::makeMrz(open);
    EXPECT_EQ(calcPingPosInstance()->pingCount(), 0u);

    // A ping handed back unchanged (no position found) goes on to the line, never back.
    m_control->m_bPartitioned = false;
    const std::string unchanged = qrxtest::makeMrz(open);
    char* handed = new char[unchanged.size()];
    unchanged.copy(handed, unchanged.size());
    m_control->JobhandleInterpolVal(handed, static_cast<int>(unchanged.size()));
    m_control->setState(C::NEW_LOGGING_ACTIVE);
    m_control->drainInternal();
    expected += unchanged;
    EXPECT_EQ(calcPingPosInstance()->pingCount(), 0u);
    ASSERT_TRUE(m_control->LogAndIndexFilesClose());
    EXPECT_EQ(readFile(m_suite.root() + "/L4.vlall_frag"), expected);
}

TEST_F(LogAndRoute, TheFirstPositionWritesTheUtmSetUpOnce)
{
    fs::create_directories(m_suite.settingsDir() + "proj4");
    step(C::NEW_WAIT_START, VXX_POSITION, spo(100, 59.0)); // longitude 10: zone 32
    step(C::NEW_WAIT_START, VXX_POSITION, spo(101, -33.0));
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(m_suite.settingsDir() + "proj4"))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"UTM32N.projsetup"});
}

std::vector<std::string> g_debugLines; // the main thread's Qt messages while a test listens

void keepDebugLine(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_debugLines.push_back(text.toStdString());
}

// With write-log debug on, a handed-back ping writes "Intrp: " with single blanks between its fields.
TEST_F(LogAndRoute, HandedBackPingWritesItsDebugLine)
{
    m_control->m_bWriteLogDebug = true;
    qrxtest::MrzSpec spec;
    spec.header = header();
    spec.pingCnt = 321;
    const std::string ping = qrxtest::makeMrz(spec);
    const tagDgmPartition partition = CVlallUtils::partition(DgmView(ping.data(), ping.size()));
    char* handed = new char[ping.size()];
    ping.copy(handed, ping.size());
    g_debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepDebugLine);
    m_control->JobhandleInterpolVal(handed, static_cast<int>(ping.size()));
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_debugLines,
              std::vector<std::string>{"Intrp: #MRZ pingcnt: 321 " + std::to_string(partition.dgmNum) + "/" +
                                       std::to_string(partition.numOfDgms)});
    m_control->setState(C::NEW_WAIT_START);
    m_control->drainInternal();
}

TEST_F(LogAndRoute, FileErrorInTheLoggingStateFallsBackToWaitStart)
{
    m_control->setState(C::NEW_LOGGING_ACTIVE);
    m_control->step(qrxsig::ERROR_FILE, "");
    EXPECT_EQ(m_control->getState(), C::NEW_WAIT_START);
}

TEST_F(LogAndRoute, FileSizeReportNamesBothWritePositions)
{
    step(C::NEW_LOGGING_ACTIVE, qrxsig::FILE_SIZE_TIMEOUT, "");
    EXPECT_EQ(m_edge.receive(), std::string("$VLORV,751,2060_40:-1,-1\n\r")) << "nothing open";
    EXPECT_TRUE(m_mainApp.receive());

    m_control->m_bWcSeparate = true;
    m_control->m_nLineCnt = 7;
    openLine("L3.vlall");
    const std::string iop = qrxtest::makeGeneric("#IOP", header(), 100);
    step(C::NEW_LOGGING_ACTIVE, VXX_OP_RUNTIME, iop);
    ASSERT_TRUE(m_edge.receive());
    step(C::NEW_LOGGING_ACTIVE, qrxsig::FILE_SIZE_TIMEOUT, "");
    EXPECT_EQ(m_edge.receive(), "$VLORV,751,2060_40:" + std::to_string(iop.size()) + ",0\n\r");
    EXPECT_EQ(m_mainApp.receive(), "$VLORV,1,7," + m_control->m_strCurrFile + "\n\r");

    ASSERT_TRUE(m_control->LogAndIndexFilesClose());
    m_control->m_strCurrFile = m_suite.root() + "/9999Default.vlall_tmp";
    ASSERT_TRUE(m_control->openDefaultLogFile());
    step(C::NEW_LOGGING_STOPPED, qrxsig::FILE_SIZE_TIMEOUT, "");
    EXPECT_EQ(m_edge.receive(), std::string("$VLORV,751,2060_40:0,-1\n\r"));
    EXPECT_EQ(m_mainApp.receive(), "$VLORV,25,7," + m_control->m_strCurrFile + "\n\r");
}

} // namespace
