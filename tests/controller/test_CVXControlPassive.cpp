// Passive mode through the whole controller: the real start-up on a suite database of the
// fixture tool, commands on the real command socket, and datagram signals posted at the back of
// the external queue as the processing-unit link posts them.
//
// The tests share one sounder (model 2200, serial 20: ports 32021 to 32027) and one suite for
// the whole process, so they run one after the other (their CTest lock).
#include "tests/controller/ControllerTestSupport.h"

#include "controller/ControllerSignalIds.h"
#include "db/CDBoperations.h"
#include "db/CMessages.h"
#include "db/SuiteDatabase.h"
#include "net/CUDPClient.h"
#include "tests/support/DatagramBuilder.h"
#include "tests/support/TestFiles.h"
#include "tools/qrx-suitedb/CSuiteDbBuilder.h"
#include "util/Utils.h"
#include "util/VlallTypes.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace
{

using namespace ctltest;
namespace fs = std::filesystem;
using C = CVXControl;

const int MODEL = 2200;
const int SERIAL = 20;
const char PROCESS[] = "QRX_PASSIVE";
const char SOUNDER[] = "VX_20";

// One suite for the process: the token store and the main database pair keep the first they see.
struct tagSharedSuite
{
    tagSharedSuite()
    {
        ensureQtApplication();
        suitedb::tagSuiteDbOptions options;
        options.processName = PROCESS;
        options.modelCode = MODEL;
        options.serialNumber = SERIAL;
        options.sounderName = SOUNDER;
        options.mcastPort = 33000 + SERIAL;
        options.tokens = {{"FANEX_DISABLE", 2, "1", ""},
                          {"FILE_SIZE_INTERVAL", 2, "300000", ""},
                          {"INST_PARAM_PU_WATERCOLUMN_LOG_SEP", 2, "0", ""}};
        suitedb::CSuiteDbBuilder::applyEnvironment(
            suitedb::CSuiteDbBuilder(options).create(suite.settingsDir()));
        connected = connectSuiteDatabase(g_dbOperations, g_messages) == 0;
    }
    TempSuite suite;
    bool connected = false;
};

tagSharedSuite& shared()
{
    static tagSharedSuite suite;
    return suite;
}

// A controller whose jobs all run, recording their names.
class PassiveControl : public TestControl
{
public:
    using CVXControl::lineFiles;
    using CVXControl::m_strCurrFile;
    using TestControl::TestControl;

protected:
    bool interceptJob(const char* job, CORVSignal*& signal) override
    {
        TestControl::interceptJob(job, signal);
        return false;
    }
};

std::string stamped(std::string dgm, uint32_t sec, uint32_t nanoSec)
{
    vlall::writeLE(&dgm[vlall::OFS_TIME_SEC], sec);
    vlall::writeLE(&dgm[vlall::OFS_TIME_NANOSEC], nanoSec);
    return dgm;
}

class Passive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shared().connected);
        const std::string root = shared().suite.root();
        m_drive = root + "/d";
        ::setenv("QRX_DRIVE_D", m_drive.c_str(), 1);
        ::setenv("CHILDSTUB_RECORD", (root + "/children.txt").c_str(), 1);
        for (const char* program : {"QRX_PROCESSLINE_PROGRAM", "QRX_POINTCLOUD_PROGRAM", "QRX_MERGE_PROGRAM"})
            ::setenv(program, CHILDSTUB_PATH, 1);
        {
            QSettings ini(QString::fromStdString(shared().suite.settingsDir() + "qrx.ini"),
                          QSettings::IniFormat);
            ini.setValue(QString(SOUNDER) + "/Notification/FileCloseNotificationIP", "127.0.0.1");
            ini.setValue(QString(SOUNDER) + "/Notification/FileCloseNotificationPort", m_notices.port());
        }
        m_mainApp = std::make_unique<UdpListener>(port(2));
        m_control = std::make_unique<PassiveControl>(PROCESS);
        m_control->runInitJob(true);
        m_control->m_iRequestPort = m_requests.port();
        auto subscriber = std::make_unique<RecordingSubscriber>();
        m_subscriber = subscriber.get();
        m_control->m_pDatagramSubscriber = std::move(subscriber);
        ASSERT_EQ(m_control->startFsm(1), 0);
        command("$VLORV,6\n\r");
        ASSERT_TRUE(waitState(C::NEW_WAIT_START));
    }

    void TearDown() override
    {
        if (m_control)
            m_control->m_strLastDefaultFile.clear(); // no 3 s wait to remove it at tear-down
        m_control.reset();
        std::error_code ec;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // A child may still be appending its record.
        while (fs::remove_all(m_drive, ec), ec && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        fs::remove(shared().suite.root() + "/children.txt", ec);
    }

    static uint16_t port(int n) { return sounderPort(MODEL, SERIAL, n); }

    void command(const std::string& text)
    {
        ASSERT_TRUE(ua::pusockudp::sendOnce(text, "127.0.0.1", port(1)));
    }

    // Sends a command and waits until `job` has run once more.
    void commandRuns(const std::string& text, const std::string& job)
    {
        const long before = m_control->count(job);
        command(text);
        ASSERT_TRUE(waitFor([&] { return m_control->count(job) > before; })) << job;
    }

    bool waitState(int state)
    {
        return waitFor([&] { return m_control->getState() == state; });
    }

    void post(int id, const std::string& dgm)
    {
        std::unique_ptr<char[]> bytes(new char[dgm.size()]);
        dgm.copy(bytes.get(), dgm.size());
        CFsmSignal* signal =
            new CORVSignal(id, m_control.get(), std::move(bytes), static_cast<int>(dgm.size()));
        m_control->putInput(signal, true);
    }

    // Posts datagrams and waits until the routing job has taken them all.
    void postRouted(const std::vector<std::pair<int, std::string>>& dgms)
    {
        const long before = m_control->count("JobPassiveRouteSig");
        for (const auto& [id, dgm] : dgms)
            post(id, dgm);
        ASSERT_TRUE(
            waitFor([&] { return m_control->count("JobPassiveRouteSig") >= before + long(dgms.size()); }));
    }

    static qrxtest::DgmHeaderSpec header(uint32_t sec, uint32_t nanoSec = 0)
    {
        qrxtest::DgmHeaderSpec h;
        h.echoSounderId = MODEL;
        h.systemId = SERIAL;
        h.timeSec = sec;
        h.timeNanoSec = nanoSec;
        return h;
    }
    static std::string iip(uint32_t sec = 1668168184)
    {
        return qrxtest::DatagramBuilder("#IIP", header(sec))
            .appendZeros(6)
            .append("POSI[1];X=0.5,POSI[1];Y=0.25,VXXI:SWLZ=0;,")
            .build();
    }
    static std::string iop(uint32_t sec = 1668168185, std::size_t body = 24)
    {
        return qrxtest::makeGeneric("#IOP", header(sec), body);
    }
    static std::string svp(uint32_t sec = 1668168186)
    {
        return qrxtest::makeGeneric("#SVP", header(sec), 32);
    }
    static std::string mrz(uint16_t ping)
    {
        qrxtest::MrzSpec spec;
        spec.header = header(1668168200);
        spec.pingCnt = ping;
        return qrxtest::makeMrz(spec);
    }
    static std::string spo(uint32_t sec, uint32_t nanoSec = 0)
    {
        qrxtest::SpoSpec spec;
        spec.header = header(sec, nanoSec);
        spec.latitude_deg = 59.0;
        spec.longitude_deg = 10.0;
        return qrxtest::makeSpo(spec);
    }

    // Switches to passive and lets it see the three parameter datagrams and then a fix at
    // `latest`; returns what a file begun now starts with.
    std::string turnPassiveWithParameters(uint32_t latest)
    {
        commandRuns("$VLORV,474\n\r", "JobDisregardSig");
        postRouted({{VXX_INSTALLATION_PARAM, iip()},
                    {VXX_SOUND_VELOCITY_PROFILE, svp()},
                    {VXX_OP_RUNTIME, iop()},
                    {VXX_POSITION, spo(latest)}});
        return stamped(iip(), latest, 0) + stamped(svp(), latest, 0) + stamped(iop(), latest, 0);
    }

    // The active start of a line: the request answered with the three parameter datagrams.
    std::string beginActiveLine(int line, const std::string& name)
    {
        command("$VLORV,1," + std::to_string(line) + "," + name + "\n\r");
        EXPECT_EQ(m_requests.receive(), "$VLORV,454," + std::string(SOUNDER) + "\n\r");
        post(VXX_INSTALLATION_PARAM, iip());
        post(VXX_OP_RUNTIME, iop());
        post(VXX_SOUND_VELOCITY_PROFILE, svp());
        EXPECT_TRUE(waitState(C::NEW_LOGGING_ACTIVE));
        return iip() + iop() + svp();
    }

    std::string local(const std::string& rest) const { return m_drive + "/" + rest; }

    ::testing::AssertionResult fileHolds(const std::string& path, const std::string& expected)
    {
        if (waitFor([&] { return qrxtest::readFile(path) == expected; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << path << " holds " << qrxtest::readFile(path).size()
                                             << " bytes, expected " << expected.size();
    }

    // Whether `text` reaches the main application among what else it is sent.
    bool mainAppGets(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline)
            if (m_mainApp->receive(text.substr(0, 10), 1s) == text)
                return true;
        return false;
    }

    static std::string noticeFor(const std::string& file)
    {
        return "$VLORV,999," + std::to_string(MODEL) + "," + std::to_string(SERIAL) + "," + file + "\n\r";
    }

    std::string m_drive;
    UdpListener m_requests;
    UdpListener m_notices;
    std::unique_ptr<UdpListener> m_mainApp;
    RecordingSubscriber* m_subscriber = nullptr;
    std::unique_ptr<PassiveControl> m_control;
};

TEST_F(Passive, LineBeginsAtOnceWithTheLatestParametersStampedWithTheLatestTime)
{
    commandRuns("$VLORV,474\n\r", "JobDisregardSig");
    ASSERT_TRUE(waitState(C::NEW_P_WAIT_START));
    const uint32_t latest = 1668168190; // 2022-11-11 12:03:10 UTC
    postRouted({{VXX_INSTALLATION_PARAM, iip()},
                {VXX_OP_RUNTIME, iop()},
                {VXX_SOUND_VELOCITY_PROFILE, svp()},
                {VXX_POSITION, spo(latest, 250)}});

    command("$VLORV,1,10,D:\\s\\0010_P__TOKYEAR__TOKMONTH__TOKDAY_.vlall\n\r");
    ASSERT_TRUE(waitState(C::NEW_P_LOGGING_ACTIVE));
    const std::string file = "D:\\s\\0010_P_20221111.vlall_frag";
    EXPECT_EQ(m_control->m_strCurrFile, file);
    EXPECT_TRUE(mainAppGets("$VLORV,1,10," + file + "\n\r"));
    post(VXX_RANGE_AND_DEPTH, mrz(1));
    post(VXX_POSITION, spo(latest + 1)); // a position flushes the file
    const std::string head =
        stamped(iip(), latest, 250) + stamped(iop(), latest, 250) + stamped(svp(), latest, 250);
    EXPECT_TRUE(fileHolds(local("s/0010_P_20221111.vlall_frag"), head + mrz(1) + spo(latest + 1)));
    EXPECT_FALSE(m_requests.receive(300ms)) << "a passive instance never asks the processing unit";
    EXPECT_TRUE(m_subscriber->sent().empty()) << "nor sends the status sentence";
}

TEST_F(Passive, TwoRuntimeDatagramsLeaveTheLaterOneForTheNextFile)
{
    commandRuns("$VLORV,474\n\r", "JobDisregardSig");
    const std::string first = iop(1668168185, 24);
    const std::string later = iop(1668168187, 40);
    postRouted({{VXX_INSTALLATION_PARAM, iip()},
                {VXX_OP_RUNTIME, first},
                {VXX_SOUND_VELOCITY_PROFILE, svp()},
                {VXX_OP_RUNTIME, later}});
    command("$VLORV,1,3,D:\\s\\0003_P.vlall\n\r");
    ASSERT_TRUE(waitState(C::NEW_P_LOGGING_ACTIVE));
    const uint32_t t = 1668168187;
    post(VXX_POSITION, spo(t));
    EXPECT_TRUE(fileHolds(local("s/0003_P.vlall_frag"),
                          stamped(iip(), t, 0) + stamped(svp(), t, 0) + later + spo(t)));
}

TEST_F(Passive, LineBeforeAnyParameterDatagramBeginsEmptyAtTheEpoch)
{
    commandRuns("$VLORV,474\n\r", "JobDisregardSig");
    command("$VLORV,1,4,D:\\s\\0004__TOKYEAR_.vlall\n\r");
    ASSERT_TRUE(waitState(C::NEW_P_LOGGING_ACTIVE));
    EXPECT_EQ(m_control->m_strCurrFile, "D:\\s\\0004_1970.vlall_frag");
    EXPECT_TRUE(mainAppGets("$VLORV,1,4,D:\\s\\0004_1970.vlall_frag\n\r"));
    post(VXX_RANGE_AND_DEPTH, mrz(1));
    post(VXX_POSITION, spo(1668168190));
    EXPECT_TRUE(fileHolds(local("s/0004_1970.vlall_frag"), mrz(1) + spo(1668168190)));
}

TEST_F(Passive, WaterColumnSwitchIsRecordedSilentlyAndComparedWhenActiveAgain)
{
    commandRuns("$VLORV,474\n\r", "JobDisregardSig");
    commandRuns("$VLORV,60,S:1\n\r", "JobPassiveChgWaterColLog");
    commandRuns("$VLORV,61,S:1\n\r", "JobPassiveChgWaterColPD");
    commandRuns("$VLORV,62,S:1\n\r", "JobPassiveChgStavePD");
    EXPECT_FALSE(m_requests.receive(300ms)) << "no notice from a passive instance";
    // A job's name is recorded as it begins; the next job's shows the dispatcher done with the
    // switches, so their flags may be read here.
    commandRuns("$VLORV,474\n\r", "JobDisregardSig");
    EXPECT_TRUE(m_control->m_bWcLog);
    EXPECT_TRUE(m_control->m_bWcDisplay);
    EXPECT_TRUE(m_control->m_bStaveDisplay);
    commandRuns("$VLORV,61,S:0\n\r", "JobPassiveChgWaterColPD");
    commandRuns("$VLORV,475\n\r", "JobDisregardSig");
    ASSERT_TRUE(waitState(C::NEW_WAIT_START));
    commandRuns("$VLORV,60,S:1\n\r", "JobChgWaterColLog");
    EXPECT_FALSE(m_requests.receive(300ms)) << "the recorded flag is on already";
    commandRuns("$VLORV,60,S:0\n\r", "JobChgWaterColLog");
    EXPECT_EQ(m_requests.receive(), "$VLORV,460," + std::string(SOUNDER) + ",\n\r");
}

TEST_F(Passive, FileThatCannotBeOpenedLeavesTheLineWithoutAFile)
{
    fs::create_directories(m_drive);
    std::ofstream(local("blocked")) << "a file, not a folder";
    commandRuns("$VLORV,474\n\r", "JobDisregardSig");
    command("$VLORV,1,6,D:\\blocked\\0006.vlall\n\r");
    ASSERT_TRUE(waitFor([&] { return m_control->count("JobPassiveLogAndRouteSig") > 0; }))
        << "ERROR_FILE reaches the passive logging job";
    EXPECT_EQ(m_control->getState(), C::NEW_P_LOGGING_ACTIVE);
    EXPECT_FALSE(m_control->lineFiles().rawOpen());
    post(VXX_RANGE_AND_DEPTH, mrz(1));
    ASSERT_TRUE(waitFor([&] { return m_control->count("JobPassiveLogAndRouteSig") > 1; }));
    EXPECT_FALSE(m_control->lineFiles().rawOpen());

    // The next line opens.
    command("$VLORV,1,7,D:\\s\\0007.vlall\n\r");
    ASSERT_TRUE(waitFor([&] { return m_control->lineFiles().rawOpen(); }));
    EXPECT_EQ(m_control->m_strCurrFile, "D:\\s\\0007.vlall_frag");
}

TEST_F(Passive, SwitchingKeepsTheOpenLineOpen)
{
    const std::string head = beginActiveLine(7, "D:\\s\\0007_S.vlall");
    post(VXX_RANGE_AND_DEPTH, mrz(1));
    commandRuns("$VLORV,474\n\r", "JobDisregardSig");
    ASSERT_TRUE(waitState(C::NEW_P_LOGGING_ACTIVE));
    post(VXX_RANGE_AND_DEPTH, mrz(2));
    commandRuns("$VLORV,475\n\r", "JobDisregardSig");
    ASSERT_TRUE(waitState(C::NEW_LOGGING_ACTIVE));
    post(VXX_RANGE_AND_DEPTH, mrz(3));
    post(VXX_POSITION, spo(1668168190));
    EXPECT_TRUE(fileHolds(local("s/0007_S.vlall_frag"), head + mrz(1) + mrz(2) + mrz(3) + spo(1668168190)));
    EXPECT_FALSE(m_notices.receive(300ms)) << "the line was never closed";
}

TEST_F(Passive, PingStopClosesALineOpenedActiveWithItsNotice)
{
    const std::string head = beginActiveLine(7, "D:\\s\\0007_A.vlall");
    commandRuns("$VLORV,474\n\r", "JobDisregardSig");
    command("$VLORV,7\n\r");
    ASSERT_TRUE(waitState(C::NEW_P_PING_STOPPED));
    EXPECT_EQ(m_notices.receive(), noticeFor("D:\\s\\0007_A.vlall_frag"));
    EXPECT_FALSE(m_control->lineFiles().rawOpen());
    EXPECT_TRUE(fileHolds(local("s/0007_A.vlall_frag"), head));
    EXPECT_TRUE(m_subscriber->sent().size() == 1u) << "only the active line's start, no R00";

    // The next line can begin.
    command("$VLORV,1,8,D:\\s\\0008_A.vlall\n\r");
    ASSERT_TRUE(waitState(C::NEW_P_LOGGING_ACTIVE));
    EXPECT_TRUE(m_control->lineFiles().rawOpen());
    EXPECT_EQ(m_control->m_strCurrFile, "D:\\s\\0008_A.vlall_frag");
}

TEST_F(Passive, DefaultFilesBeginWithTheKeptParametersAndReplaceEachOther)
{
    const uint32_t latest = 1668168190;
    const std::string head = turnPassiveWithParameters(latest);
    command("$VLORV,1,5,D:\\s\\0005_D.vlall\n\r");
    ASSERT_TRUE(waitState(C::NEW_P_LOGGING_ACTIVE));

    // The line makes way for a default file, which is renamed into place.
    command("$VLORV,25,9999,D:\\s\\9999Default.vlall\n\r");
    const std::string defaultFile = "D:\\s\\9999Default.vlall_frag";
    EXPECT_TRUE(mainAppGets("$VLORV,25,5," + defaultFile + "\n\r"));
    ASSERT_TRUE(waitState(C::NEW_P_LOGGING_STOPPED));
    EXPECT_EQ(m_notices.receive(), noticeFor("D:\\s\\0005_D.vlall_frag"));
    EXPECT_TRUE(fileHolds(local("s/0005_D.vlall_frag"), head));
    post(VXX_RANGE_AND_DEPTH, mrz(1));
    post(VXX_POSITION, spo(latest));
    EXPECT_TRUE(fileHolds(local("s/9999Default.vlall_frag"), head + mrz(1) + spo(latest)));

    // A replacing default file starts again from the kept parameters, and says so.
    command("$VLORV,25,9999,D:\\s\\9999Default.vlall\n\r");
    EXPECT_TRUE(mainAppGets("$VLORV,7,\n\r"));
    ASSERT_TRUE(waitFor([&] { return m_control->count("JobPassiveBeginRep9999Line") == 1; }));
    ASSERT_TRUE(waitState(C::NEW_P_LOGGING_STOPPED));
    post(VXX_RANGE_AND_DEPTH, mrz(2));
    post(VXX_POSITION, spo(latest));
    EXPECT_TRUE(fileHolds(local("s/9999Default.vlall_frag"), head + mrz(2) + spo(latest)));

    command("$VLORV,7\n\r");
    ASSERT_TRUE(waitState(C::NEW_P_PING_STOPPED));
    EXPECT_FALSE(m_control->lineFiles().rawOpen());
    EXPECT_FALSE(m_notices.receive(300ms)) << "default files get no notice";

    // After the stop a new default file begins at once, from the parameters still kept.
    command("$VLORV,25,9999,D:\\s\\9999Default.vlall\n\r");
    ASSERT_TRUE(waitFor([&] { return m_control->count("JobPassiveBeginNew9999Line") == 1; }));
    ASSERT_TRUE(waitState(C::NEW_P_LOGGING_STOPPED));
    post(VXX_POSITION, spo(latest));
    EXPECT_TRUE(fileHolds(local("s/9999Default.vlall_frag"), head + spo(latest)));
    EXPECT_TRUE(m_subscriber->sent().empty());
    EXPECT_FALSE(m_requests.receive(100ms));
}

// A preparation running when the instance turns passive can still time out: the request is
// repeated and the missing answers reported, while the open line goes on logging.
TEST_F(Passive, PreparationThatTimesOutAfterTheSwitchIsAskedAgainAndReported)
{
    const std::string head = beginActiveLine(7, "D:\\s\\0007_T.vlall");
    command("$VLORV,1,8,D:\\s\\0008_T.vlall\n\r");
    EXPECT_EQ(m_requests.receive(), "$VLORV,454," + std::string(SOUNDER) + "\n\r");
    ASSERT_TRUE(waitState(C::NEW_PREP_NORMAL_LINE));
    commandRuns("$VLORV,474\n\r", "JobDisregardSig");
    ASSERT_TRUE(waitState(C::NEW_P_PREP_NORMAL_LINE));

    post(qrxsig::VXX_TIMEOUT, ""); // the response time-out, without its wait
    EXPECT_EQ(m_requests.receive(), "$VLORV,454," + std::string(SOUNDER) + "\n\r") << "asked again";
    EXPECT_EQ(m_control->count("JobReqResp"), 1);
    post(qrxsig::VXX_ERR_TIMEOUT, "");
    ASSERT_TRUE(waitFor([&] { return m_control->count("JobReportMissingResp2") >= 1; }));
    EXPECT_EQ(m_control->getState(), C::NEW_P_PREP_NORMAL_LINE);
    post(VXX_RANGE_AND_DEPTH, mrz(1));
    post(VXX_POSITION, spo(1668168190));
    EXPECT_TRUE(fileHolds(local("s/0007_T.vlall_frag"), head + mrz(1) + spo(1668168190)))
        << "the line open goes on";
    EXPECT_FALSE(fs::exists(local("s/0008_T.vlall_frag")));
}

// A survey change while a passive default file logs asks nothing: the survey is reloaded and the
// default file replaced at once, beginning with the parameter copies, which stay kept.
TEST_F(Passive, SurveyChangeWhileADefaultFileLogsReplacesItAtOnceWithTheKeptParameters)
{
    const uint32_t latest = 1668168190;
    const std::string head = turnPassiveWithParameters(latest);
    command("$VLORV,25,9999,D:\\s\\9999Default.vlall\n\r");
    ASSERT_TRUE(waitFor([&] { return m_control->count("JobRenameTmp9999") == 2; }));
    ASSERT_TRUE(waitState(C::NEW_P_LOGGING_STOPPED));

    commandRuns("$VLORV,6\n\r", "JobPrepChgSurvey");
    ASSERT_TRUE(waitFor([&] { return m_control->count("JobPassiveBeginRep9999Line") == 1; }));
    ASSERT_TRUE(waitFor([&] { return m_control->count("JobRenameTmp9999") == 3; }));
    ASSERT_TRUE(waitState(C::NEW_P_LOGGING_STOPPED));
    EXPECT_TRUE(mainAppGets("$VLORV,7,\n\r"));
    post(VXX_RANGE_AND_DEPTH, mrz(2));
    post(VXX_POSITION, spo(latest));
    EXPECT_TRUE(fileHolds(local("s/9999Default.vlall_frag"), head + mrz(2) + spo(latest)));
    EXPECT_FALSE(m_requests.receive(300ms)) << "a passive instance never asks the processing unit";

    // The copies are still kept: the next file begins with them too.
    command("$VLORV,1,9,D:\\s\\0009_C.vlall\n\r");
    ASSERT_TRUE(waitState(C::NEW_P_LOGGING_ACTIVE));
    post(VXX_POSITION, spo(latest));
    EXPECT_TRUE(fileHolds(local("s/0009_C.vlall_frag"), head + spo(latest)));
}

} // namespace
