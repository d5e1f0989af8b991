// The qrx program with QRX_ENABLE_INTERPOL: a ping without a position, sent between two fixes over
// UDP, reaches the line file with the position interpolated between them.
//
// Its test sounder: model 2043, serial 70, local ports 30501 to 30507 (apart from the other
// end-to-end tests' sounders); everything else on free ports.
#include "DatagramStreams.h"

#include "net/CUDPClient.h"
#include "tests/controller/ControllerTestSupport.h"
#include "tests/controller/QrxRunEnvironment.h"
#include "tests/support/DatagramBuilder.h"
#include "tests/support/TestFiles.h"
#include "tools/qrx-suitedb/CSuiteDbBuilder.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace
{

using namespace ctltest;
using qrxtest::readFile;
namespace fs = std::filesystem;

const int MODEL = 2043;
const int SERIAL = 70;
const char PROCESS[] = "QRX_IPOL";
const char SOUNDER[] = "VX_70";
const uint32_t T0 = 1700000100;

uint16_t port(int n)
{
    return sounderPort(MODEL, SERIAL, n);
}

class InterpolatedLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        m_base = m_ports.port();
        m_drive = m_suite.root() + "/d";
        fs::create_directories(m_drive);
        makeSuite();
        startQrx();
    }

    void TearDown() override
    {
        if (m_qrx.state() != QProcess::NotRunning)
        {
            m_qrx.kill();
            m_qrx.waitForFinished(10000);
        }
        for (int pid : fanexPidRows(m_files.database))
            ::kill(pid, SIGKILL);
    }

    void makeSuite()
    {
        suitedb::tagSuiteDbOptions options;
        options.processName = PROCESS;
        options.modelCode = MODEL;
        options.serialNumber = SERIAL;
        options.sounderName = SOUNDER;
        options.mcastGroup = "127.0.0.1";
        options.mcastPort = m_base;
        options.puIp = "127.0.0.1";
        options.tokens = {{"FANEX_DISABLE", 2, "1", ""},
                          {"INST_PARAM_PU_WATERCOLUMN_LOG_SEP", 2, "0", ""},
                          {"QRX_PU_TCP", 2, "0", ""}};
        m_files = suitedb::CSuiteDbBuilder(options).create(m_suite.settingsDir());
        writeQrxLogConfig(m_suite.settingsDir(), m_suite.root(), "INFO");
        setCloseNotice(m_suite.settingsDir(), SOUNDER, m_notices.port());
    }

    void startQrx()
    {
        QProcessEnvironment env = ctltest::qrxRunEnvironment(m_suite.root(), m_files);
        env.insert("QRX_DRIVE_D", QString::fromStdString(m_drive));
        env.insert("QRX_PROCESSLINE_PROGRAM", CHILDSTUB_PATH);
        env.insert("QRX_ENABLE_INTERPOL", "");
        m_qrx.setProcessEnvironment(env);
        m_qrx.setWorkingDirectory(QString::fromStdString(m_suite.root()));
        m_qrx.setProcessChannelMode(QProcess::MergedChannels);
        m_qrx.setStandardOutputFile(QString::fromStdString(m_suite.root() + "/qrx.out"));
        m_qrx.start(QRX_BINARY, {"-name", PROCESS});
        ASSERT_TRUE(m_qrx.waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return udpPortBound(port(1)) && udpPortBound(m_base); }, 30s)) << output();
        command("$VLORV,6\n\r");
        ASSERT_TRUE(loggingStateIs('0')) << output();
    }

    std::string output() const
    {
        const std::string log = readFile(m_suite.root() + "/qrx.log");
        return readFile(m_suite.root() + "/qrx.out") + "\n--- qrx.log (end):\n" +
               log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    }

    void command(const std::string& text) const { ua::pusockudp::sendOnce(text, "127.0.0.1", port(1)); }
    void send(const std::string& dgm) const { ua::pusockudp::sendOnce(dgm, "127.0.0.1", m_base); }

    bool loggingStateIs(char state)
    {
        const std::string reply = std::string("$VLORV,4,") + state;
        return waitFor(
            [&]
            {
                command("$VLORV,3\n\r");
                return m_state.receive(reply, 200ms).has_value();
            },
            30s);
    }

    // Waits until the line file holds at least `bytes` (it is flushed after every fix).
    bool lineHolds(std::size_t bytes) const
    {
        return waitFor([&] { return readFile(lineFile()).size() >= bytes; }, 30s);
    }

    std::string lineFile() const { return m_drive + "/ipol/0001_L.vlall_frag"; }

    qrxtest::DgmHeaderSpec header(uint32_t sec = T0, uint32_t nanosec = 0) const
    {
        qrxtest::DgmHeaderSpec h;
        h.echoSounderId = MODEL;
        h.systemId = SERIAL;
        h.timeSec = sec;
        h.timeNanoSec = nanosec;
        return h;
    }
    std::string fix(uint32_t sec, double lat, double lon) const
    {
        qrxtest::SpoSpec spec;
        spec.header = header(sec);
        spec.latitude_deg = lat;
        spec.longitude_deg = lon;
        return qrxtest::makeSpo(spec);
    }

    TempSuite m_suite;
    suitedb::tagSuiteDbFiles m_files;
    qrxtest::PortLease m_ports;
    int m_base = 0;
    std::string m_drive;
    UdpListener m_notices;
    UdpListener m_state{port(3)};
    UdpListener m_mainApp{port(2)};
    QProcess m_qrx;
};

TEST_F(InterpolatedLine, ThePingIsLoggedWithItsInterpolatedPositionAfterTheNextFix)
{
    command("$VLORV,1,1,D:\\ipol\\0001_L.vlall\n\r");
    ASSERT_TRUE(loggingStateIs('1')) << output();
    const std::string answers = qrxtest::makeGeneric("#IIP", header(), 1200) +
                                qrxtest::makeGeneric("#IOP", header(), 900) +
                                qrxtest::makeGeneric("#SVP", header(), 1200);
    std::vector<std::string_view> parts;
    ASSERT_TRUE(e2e::splitDatagrams(answers, parts));
    for (std::string_view part : parts)
        send(std::string(part));
    ASSERT_TRUE(m_mainApp.receive("$VLORV,1,1,D:\\ipol\\0001_L.vlall_frag", 30s)) << output();

    qrxtest::MrzSpec spec;
    spec.header = header(T0, 250000000); // a quarter of the way from the first fix to the second
    spec.pingCnt = 17;
    spec.numSoundings = 4;
    qrxtest::MrzLayout layout;
    const std::string ping = qrxtest::makeMrz(spec, &layout);
    const std::string first = fix(T0, 60.0, 5.0);
    const std::string second = fix(T0 + 1, 61.0, 6.0);
    const std::string third = fix(T0 + 2, 62.0, 7.0);
    const std::string fourth = fix(T0 + 3, 63.0, 8.0);
    send(first);
    send(ping);
    send(second);
    // The ping comes back into the controller's queue and is logged with the next signal: by the
    // time the fourth fix is in the file, it has been.
    ASSERT_TRUE(lineHolds(answers.size() + first.size() + second.size())) << output();
    send(third);
    ASSERT_TRUE(lineHolds(answers.size() + 3 * first.size())) << output();
    send(fourth);
    ASSERT_TRUE(lineHolds(answers.size() + 4 * first.size())) << output();
    command("$VLORV,7\n\r");
    const std::optional<std::string> closed = m_notices.receive(30s);
    ASSERT_TRUE(closed && closed->rfind("$VLORV,999,", 0) == 0) << output();

    const std::string logged = readFile(lineFile());
    std::vector<std::string_view> dgms;
    ASSERT_TRUE(e2e::splitDatagrams(logged, dgms));
    std::vector<std::string> fixes;
    std::vector<std::string> pings;
    for (std::size_t i = parts.size(); i < dgms.size(); ++i)
        (dgms[i].substr(4, 4) == "#MRZ" ? pings : fixes).emplace_back(dgms[i]);
    EXPECT_EQ(logged.substr(0, answers.size()), answers);
    EXPECT_EQ(fixes, (std::vector<std::string>{first, second, third, fourth}));
    ASSERT_EQ(pings.size(), 1u);
    const std::string& back = pings[0];
    const auto pingAt = std::find(dgms.begin(), dgms.end(), std::string_view(back)) - dgms.begin();
    EXPECT_GT(pingAt, static_cast<long>(parts.size() + 1)) << "after the fix that brought it back";
    ASSERT_EQ(back.size(), ping.size());
    EXPECT_EQ(static_cast<uint8_t>(back[layout.pingInfo + 120]), 2);
    EXPECT_NEAR(vlall::readLE<double>(back.data() + layout.pingInfo + 124), 60.25, 1e-9);
    EXPECT_NEAR(vlall::readLE<double>(back.data() + layout.pingInfo + 132), 5.25, 1e-9);
    std::string unchanged = back;
    for (std::size_t i = 120; i < 140; ++i)
        unchanged[layout.pingInfo + i] = ping[layout.pingInfo + i];
    EXPECT_EQ(unchanged, ping) << "only the position is written";
}

} // namespace
