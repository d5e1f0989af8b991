// The data distributor in the qrx program, end to end: from the database read on, the numerical
// display gets the "#MND" summary every 500 ms, and the main application's stream gets the raw
// position datagrams and the "#MPD" ping records of sounder-sim's live stream.
//
// Its test sounder: model 2043, serial 151 (local ports 30582 to 30588) or the next free one; the numerical
// display's port 4810 and the edge port 4002, which other programs of this host may also send to.
#include "net/CUDPClient.h"
#include "tests/controller/ControllerTestSupport.h"
#include "tests/controller/QrxRunEnvironment.h"
#include "tools/qrx-suitedb/CSuiteDbBuilder.h"
#include "tools/sounder-sim/CSimProcess.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace ctltest;

const int MODEL = 2043;
const char PROCESS[] = "QRX_DIST_LIVE";

// Serial 151, or the next whose local ports are free: other worktrees may run this test at once.
int freeSerial()
{
    for (int serial = 151; serial < 251; serial += 8)
    {
        bool free = true;
        for (int n = 1; n <= 7 && free; ++n)
            free = !udpPortBound(sounderPort(MODEL, serial, n));
        if (free)
            return serial;
    }
    return 151;
}

const int SERIAL = freeSerial();

uint16_t port(int n)
{
    return sounderPort(MODEL, SERIAL, n);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DistributorLive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        m_base = m_ports.port();
        suitedb::tagSuiteDbOptions options;
        options.processName = PROCESS;
        options.modelCode = MODEL;
        options.serialNumber = SERIAL;
        options.sounderName = "VX_" + std::to_string(SERIAL);
        options.mcastGroup = "127.0.0.1";
        options.mcastPort = m_base;
        options.tokens = {{"FANEX_DISABLE", 2, "1", ""}};
        m_files = suitedb::CSuiteDbBuilder(options).create(m_suite.settingsDir());
        std::ofstream(m_suite.settingsDir() + "log4cplus_configureQRX.ini")
            << "log4cplus.rootLogger=INFO, LOG\n"
               "log4cplus.appender.LOG=log4cplus::FileAppender\n"
               "log4cplus.appender.LOG.File="
            << m_suite.root() << "/qrx.log\n"
            // With a trace mask, the state machine's trace goes to a file of its own.
            << "log4cplus.logger.LogTrace=DEBUG, TRACE\n"
               "log4cplus.additivity.LogTrace=false\n"
               "log4cplus.appender.TRACE=log4cplus::FileAppender\n"
               "log4cplus.appender.TRACE.File="
            << m_suite.root() << "/trace.log\n";
    }

    void TearDown() override
    {
        if (m_qrx.state() != QProcess::NotRunning)
        {
            m_qrx.kill();
            m_qrx.waitForFinished(10000);
        }
    }

    void startQrx(const QStringList& extra = {})
    {
        QProcessEnvironment env = ctltest::qrxRunEnvironment(m_suite.root(), m_files);
        m_qrx.setProcessEnvironment(env);
        m_qrx.setWorkingDirectory(QString::fromStdString(m_suite.root()));
        m_qrx.setProcessChannelMode(QProcess::MergedChannels);
        m_qrx.setStandardOutputFile(QString::fromStdString(m_suite.root() + "/qrx.out"));
        m_qrx.start(QRX_BINARY, QStringList{"-name", PROCESS} + extra);
        ASSERT_TRUE(m_qrx.waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return udpPortBound(port(1)); }, 30s)) << output();
        command("$VLORV,6\n\r");
        ASSERT_TRUE(waitFor(
            [&]
            {
                command("$VLORV,3\n\r");
                return m_state.receive("$VLORV,4,0", 200ms).has_value();
            },
            30s))
            << output();
    }

    void command(const std::string& text) const { ua::pusockudp::sendOnce(text, "127.0.0.1", port(1)); }

    std::string output() const
    {
        return readFile(m_suite.root() + "/qrx.out") + readFile(m_suite.root() + "/qrx.log");
    }

    // The next summary of this sounder on the display port.
    std::optional<std::string> nextSummary()
    {
        std::optional<std::string> dgm;
        waitFor(
            [&]
            {
                dgm = m_display.receive(1s);
                return dgm && dgm->size() == 5788 && dgm->compare(4, 4, "#MND") == 0 &&
                       static_cast<unsigned char>((*dgm)[9]) == SERIAL;
            },
            10s);
        return dgm;
    }

    TempSuite m_suite;
    suitedb::tagSuiteDbFiles m_files;
    qrxtest::PortLease m_ports;
    int m_base = 0;
    UdpListener m_state{port(3)};
    UdpListener m_distribution{port(5)};
    UdpListener m_display{4810};
    QProcess m_qrx;
};

TEST_F(DistributorLive, SummaryRawForwardsAndPingRecords)
{
    startQrx();
    ASSERT_TRUE(waitFor([&] { return udpPortBound(m_base); }, 30s)) << output();
    ASSERT_TRUE(nextSummary().has_value()) << output();
    const auto first = std::chrono::steady_clock::now();
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(nextSummary().has_value());
    const auto twoTicks = std::chrono::steady_clock::now() - first;
    EXPECT_GT(twoTicks, 700ms);
    EXPECT_LT(twoTicks, 3000ms);

    const std::string record = m_suite.root() + "/record.bin";
    CSimProcess sim({SOUNDER_SIM_PATH, "--model", std::to_string(MODEL), "--serial", std::to_string(SERIAL),
                     "--rate", "20", "--duration", "2", "--dgm-size", "8972", "--port",
                     std::to_string(m_base), "--record", record});
    int positions = 0;
    int pingRecords = 0;
    waitFor(
        [&]
        {
            if (auto dgm = m_distribution.receive(200ms); dgm && dgm->size() >= 8)
            {
                positions += dgm->compare(4, 4, "#SPO") == 0;
                pingRecords += dgm->compare(4, 4, "#MPD") == 0;
            }
            return positions > 0 && pingRecords > 1;
        },
        30s);
    EXPECT_EQ(sim.wait(), 0) << sim.output();
    EXPECT_GT(positions, 0) << output();
    EXPECT_GT(pingRecords, 1) << output();
    bool withPosition = false;
    for (int i = 0; i < 10 && !withPosition; ++i)
        if (auto summary = nextSummary())
            withPosition = (*summary)[1392] == 1;
    EXPECT_TRUE(withPosition) << "the summary carries the stream's position";

    command("$VLORV,24\n\r");
    EXPECT_TRUE(m_qrx.waitForFinished(30000));
}

struct EndCase
{
    const char* name;
    bool bySignal;     // SIGTERM, else the terminate command
    bool debugConsole; // every trace line also queued to the console on the main thread
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class DistributorLiveEnd : public DistributorLive, public ::testing::WithParamInterface<EndCase>
{
};

// qrx ends within seconds of the terminate command or SIGTERM while it forwards a full stream:
// neither the machine's backlog of received datagrams nor a main thread busy with the debug
// console's texts holds it up.
TEST_P(DistributorLiveEnd, EndsPromptlyUnderLoad)
{
    const EndCase& c = GetParam();
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer runs a signal handler only when the thread that took the signal reaches one
    // of its hooks, which a main thread busy in the console's text layout does not.
    if (c.debugConsole)
        GTEST_SKIP() << "signal handlers are deferred under ThreadSanitizer";
#endif
    // The full trace slows the machine's dispatcher: the received datagrams queue up behind it.
    startQrx(c.debugConsole ? QStringList{"-debug", "31"} : QStringList{"-debug", "31", "-noconsole"});
    ASSERT_TRUE(waitFor([&] { return udpPortBound(m_base); }, 30s)) << output();
    CSimProcess sim({SOUNDER_SIM_PATH, "--model", std::to_string(MODEL), "--serial", std::to_string(SERIAL),
                     "--rate", "max", "--duration", "30", "--dgm-size", "8972", "--port", std::to_string(m_base)});
    ASSERT_TRUE(m_distribution.receive(30s).has_value()) << output();
    // Five seconds of load, the forwarded stream taken as it comes.
    const auto loadEnd = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < loadEnd)
        m_distribution.receive(100ms);
    const auto asked = std::chrono::steady_clock::now();
    if (c.bySignal)
        ::kill(static_cast<pid_t>(m_qrx.processId()), SIGTERM);
    else
        command("$VLORV,24\n\r");
    ASSERT_TRUE(m_qrx.waitForFinished(30000)) << output();
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    // At most: 10 s for the backlog, the terminate job's 2 s for its last sends, the main thread's 1 s.
    EXPECT_LT(tookMs, 15000);
    EXPECT_EQ(m_qrx.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_qrx.exitCode(), 0);
    // The log holds everything up to the terminate job's last line.
    const std::string log = readFile(m_suite.root() + "/qrx.log");
    EXPECT_NE(log.find("Terminate: line files flushed, the log ends here"), std::string::npos) << output();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DistributorLiveEnd,
    testing::Values(EndCase{"TerminateCommand", false, false}, EndCase{"Sigterm", true, false},
                    EndCase{"SigtermWithDebugConsole", true, true}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

} // namespace
