// Live data end to end: sounder-sim streams into the qrx program over UDP and over TCP; the suite drives a line through the command socket; the line file must
// hold exactly what the stand-in sent from the line's start on, type by type, byte for byte.
//
// Its test sounder: model 2043, serial 44, local ports 30475 to 30481; the processing unit's
// TCP ports 13130-13132; the edge port 4002, where the file-size reports tell when all is logged.
#include "DatagramStreams.h"

#include "tests/controller/ControllerTestSupport.h"
#include "tests/controller/QrxRunEnvironment.h"
#include "tests/support/DatagramBuilder.h"
#include "tools/qrx-suitedb/CSuiteDbBuilder.h"
#include "tools/sounder-sim/CSimProcess.h"
#include "net/CUDPClient.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace ctltest;
namespace asio = boost::asio;
namespace fs = std::filesystem;

const int MODEL = 2043;
const int SERIAL = 44;
const char PROCESS[] = "QRX_LIVE";
const char SOUNDER[] = "VX_44";
const int EDGE_PORT = 4002;

uint16_t port(int n)
{
    return sounderPort(MODEL, SERIAL, n);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The processing unit's three TCP ports, for the parameter datagrams that begin a line: the link's
// clients connect, the datagrams go out on the third port, then the ports close again. Make it
// before the qrx process starts, so that the clients find it at once.
class AnsweringUnit
{
public:
    AnsweringUnit()
    {
        for (int i = 0; i < 3; ++i)
        {
            auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(m_io);
            const asio::ip::tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(13130 + i));
            acceptor->open(at.protocol());
            // Not inherited by the qrx process, or its copy would keep the port listening.
            ::fcntl(acceptor->native_handle(), F_SETFD, FD_CLOEXEC);
            acceptor->set_option(asio::socket_base::reuse_address(true));
            acceptor->bind(at);
            acceptor->listen();
            m_sockets.push_back(std::make_unique<asio::ip::tcp::socket>(m_io));
            acceptor->async_accept(*m_sockets.back(), [this](const boost::system::error_code& ec) { m_accepted += !ec; });
            m_acceptors.push_back(std::move(acceptor));
        }
    }

    bool waitForClients()
    {
        return waitFor([&] {
            m_io.restart();
            m_io.poll();
            return m_accepted == 3;
        }, 30s);
    }

    void sendOnMiscPort(const std::string& bytes) { asio::write(*m_sockets[2], asio::buffer(bytes)); }

private:
    asio::io_context m_io;
    std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> m_acceptors;
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> m_sockets;
    int m_accepted = 0;
};

class LiveData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        m_base = m_ports.port();
        m_drive = m_suite.root() + "/d";
        fs::create_directories(m_drive);
    }

    void TearDown() override
    {
        if (m_qrx.state() != QProcess::NotRunning)
        {
            m_qrx.kill();
            m_qrx.waitForFinished(10000);
        }
        for (int pid : fanexPids())
            ::kill(pid, SIGKILL);
    }

    void makeSuite(bool tcp, std::vector<suitedb::tagTokenRow> extraTokens = {})
    {
        suitedb::tagSuiteDbOptions options;
        options.processName = PROCESS;
        options.modelCode = MODEL;
        options.serialNumber = SERIAL;
        options.sounderName = SOUNDER;
        // The program joins groups only on multicast adapters, and loopback is none: the stream
        // comes to 127.0.0.1, on which the link's socket listens as well (its joins are tested
        // on their own).
        options.mcastGroup = "127.0.0.1";
        options.mcastPort = m_base;
        options.puIp = "127.0.0.1";
        options.dist = {{"$VLR12", "127.0.0.1", m_subscription.port(), 0, 1, 0}};
        options.tokens = {{"FILE_SIZE_INTERVAL", 2, "5000", ""},
                          {"INST_PARAM_PU_WATERCOLUMN_LOG_SEP", 2, "0", ""},
                          {"QRX_PU_TCP", 2, tcp ? "1" : "0", ""}};
        options.tokens.insert(options.tokens.end(), extraTokens.begin(), extraTokens.end());
        m_files = suitedb::CSuiteDbBuilder(options).create(m_suite.settingsDir());
        writeQrxLogConfig(m_suite.settingsDir(), m_suite.root(), "DEBUG");
        setCloseNotice(m_suite.settingsDir(), SOUNDER, m_notices.port());
    }

    void startQrx()
    {
        QProcessEnvironment env = ctltest::qrxRunEnvironment(m_suite.root(), m_files);
        env.insert("QRX_DRIVE_D", QString::fromStdString(m_drive));
        env.insert("QRX_FANEX_PROGRAM", FANEX_PATH);
        env.insert("FANEX_RECORD", QString::fromStdString(m_suite.root() + "/fanex.args"));
        env.insert("QRX_PROCESSLINE_PROGRAM", CHILDSTUB_PATH);
        m_qrx.setProcessEnvironment(env);
        m_qrx.setWorkingDirectory(QString::fromStdString(m_suite.root()));
        m_qrx.setProcessChannelMode(QProcess::MergedChannels);
        m_qrx.setStandardOutputFile(QString::fromStdString(m_suite.root() + "/qrx.out"));
        m_qrx.start(QRX_BINARY, {"-name", PROCESS});
        ASSERT_TRUE(m_qrx.waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return udpPortBound(port(1)); }, 30s)) << output();
        // The database read: its routes answer the logging-state query.
        command("$VLORV,6\n\r");
        ASSERT_TRUE(loggingStateIs('0')) << output();
        command("$VLORV,60,S:1\n\r"); // water column into the line file
    }

    // Asks the logging state until it is '1' (a line is being prepared or logged) or '0'.
    bool loggingStateIs(char state)
    {
        const std::string reply = std::string("$VLORV,4,") + state;
        return waitFor([&] {
            command("$VLORV,3\n\r");
            return m_state.receive(reply, 200ms).has_value();
        }, 30s);
    }

    // The program's output and the end of its log, for a failure's message.
    std::string output() const
    {
        const std::string log = readFile(m_suite.root() + "/qrx.log");
        return readFile(m_suite.root() + "/qrx.out") + "\n--- qrx.log (end):\n" +
               log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    }

    void command(const std::string& text) const { ua::pusockudp::sendOnce(text, "127.0.0.1", port(1)); }

    std::string lineFile(int line) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "/live/%04d_L.vlall_frag", line);
        return m_drive + name;
    }
    // Starts a line; it begins on the parameter datagrams that come next.
    void beginLine(int line)
    {
        char name[64];
        std::snprintf(name, sizeof name, "$VLORV,1,%d,D:\\live\\%04d_L.vlall\n\r", line, line);
        command(name);
        EXPECT_TRUE(loggingStateIs('1')) << output();
    }

    // Waits until the controller reports `bytes` written to the open line file (the report comes
    // every 5 s and counts what its stream holds), then stops pinging and waits for the close.
    ::testing::AssertionResult endLine(int line, std::size_t bytes)
    {
        const std::string size = "$VLORV,751," + std::to_string(MODEL) + "_" + std::to_string(SERIAL) + ":" +
                                 std::to_string(bytes) + ",";
        std::optional<std::string> reported;
        waitFor([&] {
            reported = m_edge.receive(size, 1s);
            return reported.has_value();
        }, 60s);
        command("$VLORV,7\n\r");
        const std::optional<std::string> closed = m_notices.receive(30s);
        if (!reported)
            return ::testing::AssertionFailure() << "no report of " << bytes << " bytes; the file holds "
                                                 << readFile(lineFile(line)).size();
        if (!closed || closed->rfind("$VLORV,999,", 0) != 0)
            return ::testing::AssertionFailure() << "no file-close notice";
        return ::testing::AssertionSuccess();
    }

    // A sounder-sim run of this sounder; waits for it to end.
    std::map<std::string, double> stream(const std::vector<std::string>& transport, const std::string& record)
    {
        std::vector<std::string> args = {SOUNDER_SIM_PATH, "--model", std::to_string(MODEL), "--serial",
                                         std::to_string(SERIAL), "--rate", "20", "--duration", "2",
                                         "--dgm-size", "8972", "--record", record};
        args.insert(args.end(), transport.begin(), transport.end());
        CSimProcess sim(args);
        EXPECT_EQ(sim.wait(), 0) << sim.output();
        return sim.sentFields();
    }

    std::vector<int> fanexPids() const { return fanexPidRows(m_files.database); }

    void execute(const std::string& sql) const
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_files.database.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    qrxtest::DgmHeaderSpec header() const
    {
        qrxtest::DgmHeaderSpec h;
        h.echoSounderId = MODEL;
        h.systemId = SERIAL;
        h.timeSec = 1700000000;
        return h;
    }

    TempSuite m_suite;
    suitedb::tagSuiteDbFiles m_files;
    qrxtest::PortLease m_ports; // base and base + 2
    int m_base = 0;
    std::string m_drive;
    UdpListener m_subscription;
    UdpListener m_notices;
    UdpListener m_edge{EDGE_PORT};
    UdpListener m_state{port(3)};
    UdpListener m_mainApp{port(2)};
    QProcess m_qrx;
};

// Over UDP: a line, then "$VLORV,473" after the database moved the stream to another port, and a
// second line there; nothing of the old port and nothing twice. Terminate ends Fanex.
TEST_F(LiveData, UdpLinesAndMulticastChange)
{
    makeSuite(false);
    startQrx();
    ASSERT_TRUE(waitFor([&] { return udpPortBound(m_base); }, 30s));
    const int fanex = soleFanexRow(m_files.database);
    ASSERT_NE(fanex, 0);

    beginLine(1);
    const std::string record1 = m_suite.root() + "/record1.bin";
    const auto sent1 = stream({"--port", std::to_string(m_base)}, record1);
    ASSERT_GT(sent1.at("signals"), 100);
    std::vector<std::string_view> all;
    const std::string rec1 = readFile(record1);
    ASSERT_TRUE(e2e::splitDatagrams(rec1, all));
    std::size_t fromIip = 0;
    for (std::size_t i = 0; i < all.size() && all[i].substr(4, 4) != "#IIP"; ++i)
        fromIip += all[i].size();
    ASSERT_TRUE(endLine(1, rec1.size() - fromIip)) << output();
    // The line's start reached the status subscription.
    const std::optional<std::string> status = m_subscription.receive(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->rfind("$VLR12,VXX=2043,ROP=,SID=Fallback_LIVE,PLN=0001,PLL=,COM=Serial number: 44*", 0), 0u) << *status;
    const e2e::tagStreamComparison first = e2e::compareLineFile(rec1, readFile(lineFile(1)));
    EXPECT_TRUE(first.equal) << first.report;

    // The stream moves to base + 2.
    const int moved = m_base + 2;
    execute("UPDATE distr_dgm_newfmt SET pu_mcast_port_value = " + std::to_string(moved));
    command("$VLORV,473\n\r");
    ASSERT_TRUE(waitFor([&] { return udpPortBound(moved) && !udpPortBound(m_base); }, 30s)) << output();
    const int fanex2 = soleFanexRow(m_files.database, [&](int pid) { return pid != fanex; });
    EXPECT_NE(fanex2, 0) << "Fanex is restarted";
    EXPECT_TRUE(waitFor([&] { return ::kill(fanex, 0) != 0; }, 30s)) << "the earlier Fanex is ended";

    beginLine(2);
    // Heard on the old port, it would be logged: it must not be.
    const std::string stray = qrxtest::makeGeneric("#SKM", header(), 64);
    ua::pusockudp::sendOnce(stray, "127.0.0.1", m_base);
    const std::string record2 = m_suite.root() + "/record2.bin";
    stream({"--port", std::to_string(moved)}, record2);
    const std::string rec2 = readFile(record2);
    ASSERT_TRUE(e2e::splitDatagrams(rec2, all));
    fromIip = 0;
    for (std::size_t i = 0; i < all.size() && all[i].substr(4, 4) != "#IIP"; ++i)
        fromIip += all[i].size();
    ASSERT_TRUE(endLine(2, rec2.size() - fromIip)) << output();
    const e2e::tagStreamComparison second = e2e::compareLineFile(rec2, readFile(lineFile(2)));
    EXPECT_TRUE(second.equal) << second.report;
    EXPECT_EQ(readFile(lineFile(2)).find(stray), std::string::npos);

    command("$VLORV,24\n\r");
    EXPECT_TRUE(m_qrx.waitForFinished(30000));
    EXPECT_TRUE(fanex2 != 0 && waitFor([&] { return ::kill(fanex2, 0) != 0; }, 30s)) << "Fanex is ended at terminate";
}

// Over TCP: the line begins on parameter datagrams from a unit of the test's own, then sounder-sim
// streams on the three ports: the file holds those datagrams and the whole stream.
TEST_F(LiveData, TcpLine)
{
    makeSuite(true);
    std::string answers;
    {
        AnsweringUnit unit;
        startQrx();
        ASSERT_TRUE(unit.waitForClients()) << output();
        beginLine(1);
        answers = qrxtest::makeGeneric("#IIP", header(), 1200) + qrxtest::makeGeneric("#IOP", header(), 900) +
                  qrxtest::makeGeneric("#SVP", header(), 1200);
        unit.sendOnMiscPort(answers);
        // The line's begin is announced to the main application.
        ASSERT_TRUE(m_mainApp.receive("$VLORV,1,1,D:\\live\\0001_L.vlall_frag", 30s)) << output();
    } // the unit goes; the clients reconnect to sounder-sim within 5 s
    const std::string record = m_suite.root() + "/record.bin";
    const auto sent = stream({"--tcp", "13130,13131,13132", "--accept-timeout", "30"}, record);
    ASSERT_GT(sent.at("signals"), 100);
    const std::string rec = readFile(record);
    ASSERT_TRUE(endLine(1, answers.size() + rec.size())) << output();
    const e2e::tagStreamComparison result = e2e::compareLineFile(answers + rec, readFile(lineFile(1)));
    EXPECT_TRUE(result.equal) << result.report;
}

// Every thread names its job (top -H, a profiler and a debugger show them): the TCP link, the
// machine, the controller, the line's writers, the distributor, the subscriber, the disk manager
// and the libraries' threads. Only the main thread (the Qt event loop) keeps the program's name.
TEST_F(LiveData, EveryThreadIsNamedAfterItsJob)
{
    makeSuite(true, {{"DISK_SWAP_MANAGEMENT", 2, "1", ""}});
    AnsweringUnit unit;
    startQrx();
    ASSERT_TRUE(unit.waitForClients()) << output();
    beginLine(1);
    unit.sendOnMiscPort(qrxtest::makeGeneric("#IIP", header(), 1200) +
                        qrxtest::makeGeneric("#IOP", header(), 900) +
                        qrxtest::makeGeneric("#SVP", header(), 1200));
    ASSERT_TRUE(m_mainApp.receive("$VLORV,1,1,D:\\live\\0001_L.vlall_frag", 30s)) << output();

    const std::string tasks = "/proc/" + std::to_string(m_qrx.processId()) + "/task/";
    const std::set<std::string> jobs = {
        "fsm-dispatch", "fsm-timers",  "pu-recv",     "pu-io",        "pu-consume-1", "pu-consume-2",
        "pu-consume-3", "pu-joined-1", "pu-joined-2", "pu-joined-3",  "reassembly",   "ctl-net-io",
        "ctl-command",  "line-writer", "wcol-writer", "disk-manager", "distributor",  "dist-sender",
        "dist-mpd-io",  "subscriber",  "sub-reader",  "signals",      "child-reaper", "log4cplus-pool"};
    std::set<std::string> names;
    std::vector<std::string> unnamed;
    for (const auto& task : fs::directory_iterator(tasks))
    {
        std::string name = readFile(task.path().string() + "/comm");
        name = name.substr(0, name.find('\n'));
        names.insert(name);
        if (name == "qrx" && task.path().filename() != std::to_string(m_qrx.processId()))
            unnamed.push_back(task.path().filename().string());
    }
    for (const std::string& job : jobs)
        EXPECT_EQ(names.count(job), 1u) << job << " missing among " << testing::PrintToString(names);
    EXPECT_TRUE(unnamed.empty()) << "threads still named after the program: "
                                 << testing::PrintToString(unnamed);
}

} // namespace
