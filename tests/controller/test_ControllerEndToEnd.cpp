// The qrx program on a suite database of the fixture tool, driven through its command socket.
#include "tests/controller/ControllerTestSupport.h"
#include "tests/controller/QrxRunEnvironment.h"

#include "net/CUDPClient.h"
#include "tools/qrx-suitedb/CSuiteDbBuilder.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace
{

using namespace ctltest;
namespace asio = boost::asio;

// Its own test sounder: model 2043, serial 88, ports 30519 (command) to 30524.
const int MODEL = 2043;
const int SERIAL = 88;
const char PROCESS[] = "QRX_TEST";
const int WATCHDOG_PORT = 33455;

uint16_t port(int n)
{
    return sounderPort(MODEL, SERIAL, n);
}

bool tcpListening(uint16_t port)
{
    asio::io_context io;
    asio::ip::tcp::socket client(io);
    boost::system::error_code ec;
    client.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
    return !ec;
}

// An IPv4 address of this host that is not loopback, if it has one.
std::optional<std::string> externalAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next)
    {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK) ||
            !(a->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof(text));
        found = text;
    }
    freeifaddrs(list);
    return found;
}

// Sends one command from a socket bound on `from`.
void sendFrom(const std::string& from, const std::string& to, const std::string& text)
{
    asio::io_context io;
    asio::ip::udp::socket socket(io, {asio::ip::make_address_v4(from), 0});
    socket.send_to(asio::buffer(text), {asio::ip::make_address_v4(to), port(1)});
}

class ControllerEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        suitedb::tagSuiteDbOptions options;
        options.processName = PROCESS;
        options.modelCode = MODEL;
        options.serialNumber = SERIAL;
        m_files = suitedb::CSuiteDbBuilder(options).create(m_suite.settingsDir());
    }

    void TearDown() override
    {
        if (m_process.state() != QProcess::NotRunning)
        {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    void start()
    {
        QProcessEnvironment env = ctltest::qrxRunEnvironment(m_suite.root(), m_files);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(QString::fromStdString(m_suite.root()));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QRX_BINARY, {"-name", PROCESS, "-debug", "1"});
        ASSERT_TRUE(m_process.waitForStarted(10000));
    }

    std::string output()
    {
        m_process.waitForReadyRead(100);
        m_output += m_process.readAll().toStdString();
        return m_output;
    }

    TempSuite m_suite;
    suitedb::tagSuiteDbFiles m_files;
    QProcess m_process;
    std::string m_output;
};

// This run's watchdog texts: its join text (other qrx processes of this host may send to the
// watchdog port too) and whether its leave text followed.
bool leftTheWatchdog(UdpListener& watchdog)
{
    std::vector<std::string> texts;
    while (const std::optional<std::string> text = watchdog.receive(200ms))
        texts.push_back(*text);
    std::string id;
    for (const std::string& text : texts)
        if (text.rfind("$VLWDG,1,", 0) == 0 &&
            text.find(std::string(",QRX,") + QRX_BINARY + "~-name~" + PROCESS + "~") != std::string::npos)
            id = text.substr(9, text.find(',', 9) - 9);
    return !id.empty() && std::find(texts.begin(), texts.end(), "$VLWDG,2," + id + "\n") != texts.end();
}

// A client of a broadcast server that never reads data; closed() tells when the server drops it.
class BroadcastClient
{
public:
    explicit BroadcastClient(uint16_t port) : m_socket(m_io)
    {
        m_socket.connect({asio::ip::make_address_v4("127.0.0.1"), port}, m_error);
    }
    bool connected() const { return !m_error; }
    // Whether the server ends the connection within `deadline`.
    bool closed(std::chrono::milliseconds deadline)
    {
        pollfd p = {m_socket.native_handle(), POLLIN, 0};
        char byte = 0;
        return ::poll(&p, 1, static_cast<int>(deadline.count())) == 1 &&
               ::recv(m_socket.native_handle(), &byte, 1, 0) <= 0;
    }

private:
    asio::io_context m_io;
    asio::ip::tcp::socket m_socket;
    boost::system::error_code m_error;
};

TEST_F(ControllerEndToEnd, DrivenByTheSuitesCommands)
{
    ASSERT_TRUE(std::filesystem::is_regular_file(QRX_BINARY)) << QRX_BINARY;
    UdpListener state(port(3));
    UdpListener watchdog(WATCHDOG_PORT);
    start();

    const bool bound =
        waitFor([&] { return udpPortBound(port(1)) || m_process.state() == QProcess::NotRunning; }, 20s);
    ASSERT_TRUE(bound && udpPortBound(port(1))) << output();
    EXPECT_TRUE(waitFor([&] { return tcpListening(port(6)); }, 20s));
    EXPECT_TRUE(std::filesystem::exists(m_suite.settingsDir() + "qrx.ini"));

    // Before the database read there is nowhere to answer to.
    ASSERT_TRUE(ua::pusockudp::sendOnce("$VLORV,3", "127.0.0.1", port(1)));
    EXPECT_FALSE(state.receive(500ms));

    ASSERT_TRUE(ua::pusockudp::sendOnce("$VLORV,6", "127.0.0.1", port(1)));
    ASSERT_TRUE(ua::pusockudp::sendOnce("$VLORV,3", "127.0.0.1", port(1)));
    EXPECT_EQ(state.receive(10s), std::string("$VLORV,4,0\n\r"));

    if (const std::optional<std::string> external = externalAddress())
    {
        sendFrom(*external, *external, "$VLORV,3");
        EXPECT_FALSE(state.receive(500ms)) << "a command from " << *external << " was taken";
        ASSERT_TRUE(ua::pusockudp::sendOnce("$VLORV,3", "127.0.0.1", port(1)));
        EXPECT_EQ(state.receive(10s), std::string("$VLORV,4,0\n\r"));
    }

    ASSERT_TRUE(ua::pusockudp::sendOnce("$VLORV,24", "127.0.0.1", port(1)));
    ASSERT_TRUE(m_process.waitForFinished(20000)) << output();
    EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process.exitCode(), 0);
    EXPECT_TRUE(leftTheWatchdog(watchdog));
}

// SIGTERM drops the clients of both broadcast servers (the controller's raw copies and the
// distributor's port sender) at once, while the orderly terminate path still ends the process:
// its terminate job waits 2 s before the process ends.
TEST_F(ControllerEndToEnd, SigtermDropsTheBroadcastClientsAndTakesTheOrderlyPath)
{
    UdpListener state(port(3));
    UdpListener watchdog(WATCHDOG_PORT);
    start();
    ASSERT_TRUE(
        waitFor([&] { return udpPortBound(port(1)) || m_process.state() == QProcess::NotRunning; }, 20s));
    ASSERT_TRUE(ua::pusockudp::sendOnce("$VLORV,6", "127.0.0.1", port(1)));
    ASSERT_TRUE(ua::pusockudp::sendOnce("$VLORV,3", "127.0.0.1", port(1)));
    ASSERT_EQ(state.receive(10s), std::string("$VLORV,4,0\n\r")) << output();
    ASSERT_TRUE(waitFor([&] { return tcpListening(port(6)) && tcpListening(port(7)); }, 20s)) << output();
    BroadcastClient raw(port(6)), pingDisplay(port(7));
    ASSERT_TRUE(raw.connected() && pingDisplay.connected());

    ASSERT_EQ(::kill(static_cast<pid_t>(m_process.processId()), SIGTERM), 0);
    EXPECT_TRUE(raw.closed(1500ms));
    EXPECT_TRUE(pingDisplay.closed(1500ms));
    EXPECT_FALSE(tcpListening(port(6)));
    EXPECT_FALSE(tcpListening(port(7)));
    EXPECT_FALSE(m_process.waitForFinished(300)) << "the clients went with the process, not with the signal";

    ASSERT_TRUE(m_process.waitForFinished(20000)) << output();
    EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process.exitCode(), 0);
    EXPECT_TRUE(leftTheWatchdog(watchdog)) << "the controller's terminate path ends with the leave text";
}

} // namespace
