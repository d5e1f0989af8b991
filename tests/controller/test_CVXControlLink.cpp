// The controller's processing-unit link, datagram subscriber and Fanex child, with a suite
// database of the fixture tool, multicast on loopback and the recording Fanex stand-in.
// Its test sounder: model 2043, serial 55, ports 30486 to 30491.
#include "tests/controller/ControllerTestSupport.h"
#include "tests/pulink/MulticastTestNet.h"

#include "controller/ControllerSignalIds.h"
#include "controller/FanexCommandLine.h"
#include "db/CDBoperations.h"
#include "db/CMessages.h"
#include "db/SuiteDatabase.h"
#include "distribution/CDatagramSubscribe.h"
#include "platform/NetworkAdapters.h"
#include "platform/ProcessControl.h"
#include "tests/support/DatagramBuilder.h"
#include "tools/qrx-suitedb/CSuiteDbBuilder.h"
#include "util/VlallTypes.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace ctltest;
using C = CVXControl;

const int MODEL = 2043;
const int SERIAL = 55;
const char PROCESS[] = "QRX_LINK_TEST";
const char GROUP[] = "239.255.42.9";

const std::set<std::string> REAL_JOBS = {"JobReadDB",           "JobReadDBError",        "JobWaitStart",
                                         "JobChgMulticastAddr", "JobUpdateSubscription", "JobTerminate"};

// A datagram of this sounder whose body carries a number; probes are of a type of their own.
std::string datagram(std::uint32_t number, const char* type = "#TST")
{
    qrxtest::DgmHeaderSpec header;
    header.systemId = SERIAL;
    header.echoSounderId = MODEL;
    qrxtest::DatagramBuilder builder(type, header);
    builder.appendLE<std::uint32_t>(number);
    return builder.build();
}

const char PROBE[] = "#PRB";

// Records the bytes of every datagram signal that reaches a job.
class LinkControl : public TestControl
{
public:
    LinkControl() : TestControl(PROCESS, REAL_JOBS) {}
    ~LinkControl() override { stopFsm(); }

    using CVXControl::m_pDatagramSubscriber;
    using CVXControl::puLinkConfig;

    std::vector<std::string> datagrams() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_datagrams;
    }
    size_t count(const std::string& dgm) const
    {
        const auto all = datagrams();
        return static_cast<size_t>(std::count(all.begin(), all.end(), dgm));
    }
    size_t probes() const
    {
        const auto all = datagrams();
        return static_cast<size_t>(
            std::count_if(all.begin(), all.end(), [](const std::string& d) { return d.compare(4, 4, PROBE) == 0; }));
    }

protected:
    bool interceptJob(const char* job, CORVSignal*& signal) override
    {
        const int id = signal ? signal->getSignalId() : 0;
        if (id >= VXX_RANGE_AND_DEPTH && id <= VXX_SCOPE && signal->data())
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_datagrams.emplace_back(signal->data(), static_cast<size_t>(signal->dataLen()));
        }
        return TestControl::interceptJob(job, signal);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_datagrams;
};

class Link : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::setAdapterLister([] { return std::vector<platform::tagAdapterAddress>{{"lo", "127.0.0.1"}}; });
        m_base = m_ports.port();
        m_record = m_suite.root() + "/fanex.args";
        ::setenv("QRX_FANEX_PROGRAM", FANEX_PATH, 1);
        ::setenv("FANEX_RECORD", m_record.c_str(), 1);
    }

    // Where the status subscriptions go: no socket listens there.
    int subscriberPort() const { return m_base + 120; }

    void TearDown() override
    {
        m_control.reset();
        // The controller's destructor leaves the child running; it must not outlive the test.
        for (int pid : fanexRows())
            platform::killProcess(pid);
        platform::setAdapterLister({});
    }

    void makeSuite(const std::vector<suitedb::tagDistRow>& dist, const std::vector<suitedb::tagTokenRow>& tokens = {},
                   const std::string& puIp = "127.0.0.1")
    {
        ensureQtApplication();
        suitedb::tagSuiteDbOptions options;
        options.processName = PROCESS;
        options.modelCode = MODEL;
        options.serialNumber = SERIAL;
        options.mcastGroup = GROUP;
        options.mcastPort = m_base;
        options.puIp = puIp;
        options.dist = dist;
        options.tokens = tokens;
        m_files = suitedb::CSuiteDbBuilder(options).create(m_suite.settingsDir());
        suitedb::CSuiteDbBuilder::applyEnvironment(m_files);
        ASSERT_EQ(connectSuiteDatabase(g_dbOperations, g_messages), 0);
    }

    void start()
    {
        m_control = std::make_unique<LinkControl>();
        m_control->runInitJob(true);
        ASSERT_EQ(m_control->startFsm(1), 0);
    }

    void post(int id, const std::string& text)
    {
        std::unique_ptr<char[]> bytes(new char[text.size()]);
        text.copy(bytes.get(), text.size());
        CFsmSignal* signal = new CORVSignal(id, m_control.get(), std::move(bytes), static_cast<int>(text.size()));
        m_control->putInput(signal, true);
    }

    bool jobDone(const std::string& job, size_t times = 1) const
    {
        return waitFor(
            [&] {
                const auto jobs = m_control->jobs();
                return static_cast<size_t>(std::count(jobs.begin(), jobs.end(), job)) >= times;
            },
            30s);
    }

    // The link opens its sockets on a thread of its own: probes go to the port until one arrives.
    bool listening(int port)
    {
        const size_t before = m_control->probes();
        std::uint32_t probe = 0;
        return waitFor(
            [&] {
                m_sender.send(port, datagram(probe++, PROBE));
                return m_control->probes() > before;
            },
            30s);
    }

    // Sends datagrams numbered from..to-1 to a listening port; true once the controller has each.
    bool arrive(int port, std::uint32_t from, std::uint32_t to)
    {
        if (!listening(port))
            return false;
        for (std::uint32_t i = from; i < to; ++i)
            m_sender.send(port, datagram(i));
        return waitFor(
            [&] {
                for (std::uint32_t i = from; i < to; ++i)
                    if (m_control->count(datagram(i)) == 0)
                        return false;
                return true;
            },
            30s);
    }

    // The arguments the Fanex stand-in recorded, once it has written them.
    std::vector<std::string> fanexArgs() const
    {
        std::vector<std::string> args;
        std::ifstream in(m_record);
        for (std::string line; std::getline(in, line);)
            args.push_back(line);
        return args;
    }

    std::vector<std::string> expectedArgs(int port) const
    {
        return {"-model",    "2043", "-serial", "55", "-mcastIP", GROUP, "-mcastport", std::to_string(port),
                "-cmdport", fanexCommandPort(PROCESS)};
    }

    // pid_list rows of "FANEX".
    std::vector<int> fanexRows() const { return fanexPidRows(m_files.database); }

    void execute(const std::string& sql) const
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_files.database.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    TempSuite m_suite;
    suitedb::tagSuiteDbFiles m_files;
    qrxtest::PortLease m_ports; // the link's ports, then the subscriptions' from base + 120
    int m_base = 0;
    std::string m_record;
    linktest::MulticastSender m_sender{GROUP};
    std::unique_ptr<LinkControl> m_control;
};

// Start-up opens the link and starts Fanex; "$VLORV,473" after a database change moves reception
// to the new port (nothing twice, nothing from the old port) and restarts Fanex with it.
TEST_F(Link, MulticastChangeMovesReceptionAndRestartsFanex)
{
    makeSuite({{"$VLR12", "127.0.0.1", subscriberPort(), 0, 1, 0}});
    start();
    ASSERT_TRUE(arrive(m_base, 0, 10));
    ASSERT_TRUE(waitFor([&] { return fanexArgs() == expectedArgs(m_base); })) << ::testing::PrintToString(fanexArgs());
    const int firstFanex = soleFanexRow(m_files.database);
    ASSERT_NE(firstFanex, 0);
    EXPECT_TRUE(platform::isRunningChild(firstFanex));

    post(qrxsig::VLORV_6, "$VLORV,6");
    ASSERT_TRUE(waitFor([&] { return m_control->getState() == C::NEW_WAIT_START; }, 30s));
    const int moved = m_base + 2;
    execute("UPDATE distr_dgm_newfmt SET pu_mcast_port_value = " + std::to_string(moved));
    post(qrxsig::VLORV_473, "$VLORV,473");
    ASSERT_TRUE(jobDone("JobChgMulticastAddr"));
    ASSERT_TRUE(waitFor([&] { return fanexArgs() == expectedArgs(moved); }, 30s));

    for (std::uint32_t i = 100; i < 110; ++i)
        m_sender.send(m_base, datagram(i)); // the old port: no longer heard
    ASSERT_TRUE(arrive(moved, 10, 60));
    for (std::uint32_t i = 0; i < 60; ++i)
        EXPECT_EQ(m_control->count(datagram(i)), 1u) << i;
    for (std::uint32_t i = 100; i < 110; ++i)
        EXPECT_EQ(m_control->count(datagram(i)), 0u) << i;

    EXPECT_TRUE(waitFor([&] { return !platform::isRunningChild(firstFanex); }));
    const int secondFanex = soleFanexRow(m_files.database, [&](int pid) { return pid != firstFanex; });
    ASSERT_NE(secondFanex, 0);
    EXPECT_TRUE(platform::isRunningChild(secondFanex));
    EXPECT_EQ(m_control->getState(), C::NEW_WAIT_START);
}

// Terminate stops the link, sends "R00" to its subscription and ends Fanex.
TEST_F(Link, TerminateStopsTheLinkSendsR00AndEndsFanex)
{
    UdpListener subscription;
    makeSuite({{"$VLR00", "127.0.0.1", subscription.port(), 0, 1, 0}});
    start();
    ASSERT_TRUE(arrive(m_base, 0, 5));
    const int fanex = soleFanexRow(m_files.database);
    ASSERT_NE(fanex, 0);
    auto* subscriber = dynamic_cast<CDatagramSubscribe*>(m_control->m_pDatagramSubscriber.get());
    ASSERT_NE(subscriber, nullptr);
    ASSERT_TRUE(waitFor([&] { return subscriber->subscriptionCount() == 1; }));

    post(qrxsig::VLORV_24, "$VLORV,24");
    const std::optional<std::string> sentence = subscription.receive(30s);
    ASSERT_TRUE(sentence.has_value());
    const std::string body = "VLR00,VXX=2043,ROP=,SID=,PLN=0000,PLL=,COM=Serial number: 55";
    unsigned char checksum = 0;
    for (char c : body)
        checksum ^= static_cast<unsigned char>(c);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", checksum);
    EXPECT_EQ(*sentence, "$" + body + "*" + hex + "\\\n\r");
    ASSERT_TRUE(jobDone("JobTerminate"));
    EXPECT_TRUE(waitFor([&] { return !platform::isRunningChild(fanex); }));

    const size_t before = m_control->datagrams().size();
    for (std::uint32_t i = 10; i < 20; ++i)
        m_sender.send(m_base, datagram(i));
    EXPECT_FALSE(waitFor([&] { return m_control->datagrams().size() > before; }, 500ms)) << "the link has stopped";
}

TEST_F(Link, FanexDisabledStartsNeitherSubscriberNorChild)
{
    makeSuite({{"$VLR12", "127.0.0.1", subscriberPort(), 0, 1, 0}}, {{"FANEX_DISABLE", 2, "1", ""}});
    start();
    ASSERT_TRUE(arrive(m_base, 0, 5)) << "the link runs all the same";
    EXPECT_EQ(m_control->m_pDatagramSubscriber, nullptr);
    EXPECT_TRUE(fanexRows().empty());
    EXPECT_TRUE(fanexArgs().empty());
}

TEST_F(Link, NoSubscriptionRowsStartNeitherSubscriberNorChild)
{
    makeSuite({});
    start();
    ASSERT_TRUE(arrive(m_base, 0, 5));
    EXPECT_EQ(m_control->m_pDatagramSubscriber, nullptr);
    EXPECT_TRUE(fanexRows().empty());
    EXPECT_TRUE(fanexArgs().empty());
}

// The link start keeps the suite's link record (this process's pid row) and reads the tokens
// of both branches; without a subscriber a multicast change does not wait for one to stop.
TEST_F(Link, LinkRecordAndMulticastChangesWithoutASubscriber)
{
    makeSuite({});
    execute("DELETE FROM token_value WHERE token = 'QRX_WCOL_DIST'");
    start();
    ASSERT_TRUE(arrive(m_base, 0, 5));
    EXPECT_EQ(m_control->puLinkConfig().processId, 1) << "the pid row of the suite's demo process";
    EXPECT_EQ(m_control->puLinkConfig().processName, PROCESS);
    std::ifstream missing(m_suite.root() + "/missingtokens.txt");
    const std::string missed((std::istreambuf_iterator<char>(missing)), std::istreambuf_iterator<char>());
    EXPECT_NE(missed.find("QRX_WCOL_DIST"), std::string::npos) << missed;

    post(qrxsig::VLORV_6, "$VLORV,6");
    ASSERT_TRUE(waitFor([&] { return m_control->getState() == C::NEW_WAIT_START; }, 30s));
    const int changes = 4;
    const auto posted = std::chrono::steady_clock::now();
    for (int i = 0; i < changes; ++i)
        post(qrxsig::VLORV_473, "$VLORV,473");
    ASSERT_TRUE(jobDone("JobChgMulticastAddr", changes));
    EXPECT_LT(std::chrono::steady_clock::now() - posted, std::chrono::seconds(changes - 1))
        << "no 1 s wait per change while no subscriber runs";
    EXPECT_EQ(m_control->m_pDatagramSubscriber, nullptr);
    ASSERT_TRUE(arrive(m_base, 5, 10)) << "the restarted link receives";
}

// "$VLORV,471" makes the subscriber read its rows again.
TEST_F(Link, SubscriptionUpdateRereadsTheRows)
{
    makeSuite({{"$VLR12", "127.0.0.1", subscriberPort(), 0, 1, 0}});
    start();
    auto* subscriber = dynamic_cast<CDatagramSubscribe*>(m_control->m_pDatagramSubscriber.get());
    ASSERT_NE(subscriber, nullptr);
    ASSERT_TRUE(waitFor([&] { return subscriber->subscriptionCount() == 1; }));
    post(qrxsig::VLORV_6, "$VLORV,6");
    ASSERT_TRUE(waitFor([&] { return m_control->getState() == C::NEW_WAIT_START; }, 30s));
    execute("INSERT INTO datagram_dist (soundertype, serialnumber, datagram, ip, port, udp_tcp, distr_mode, "
            "distr_param) VALUES (2043, 55, '$VLR00', '127.0.0.1', " +
            std::to_string(subscriberPort() + 1) + ", 0, 1, 0)");
    post(qrxsig::VLORV_471, "$VLORV,471");
    ASSERT_TRUE(jobDone("JobUpdateSubscription"));
    EXPECT_TRUE(waitFor([&] { return subscriber->subscriptionCount() == 2; }, 30s));
}

// A TCP link is never restarted; Fanex is told the processing unit's address.
TEST_F(Link, TcpLinkSkipsTheResetAndGivesFanexThePuAddress)
{
    // No unit listens on 127.0.0.3: the clients keep retrying, as on a ship without its unit.
    makeSuite({{"$VLR12", "127.0.0.1", subscriberPort(), 0, 1, 0}}, {{"QRX_MRZ_TCP", 2, "1", ""}}, "127.0.0.3");
    start();
    std::vector<std::string> expected = expectedArgs(m_base);
    expected.insert(expected.end(), {"-puip", "127.0.0.3"});
    ASSERT_TRUE(waitFor([&] { return fanexArgs() == expected; }, 30s)) << ::testing::PrintToString(fanexArgs());
    const int fanex = soleFanexRow(m_files.database);
    ASSERT_NE(fanex, 0);
    post(qrxsig::VLORV_6, "$VLORV,6");
    ASSERT_TRUE(waitFor([&] { return m_control->getState() == C::NEW_WAIT_START; }, 30s));
    post(qrxsig::VLORV_473, "$VLORV,473");
    ASSERT_TRUE(jobDone("JobChgMulticastAddr"));
    EXPECT_EQ(fanexRows(), std::vector<int>{fanex}) << "no restart";
    EXPECT_TRUE(platform::isRunningChild(fanex));
}

} // namespace
