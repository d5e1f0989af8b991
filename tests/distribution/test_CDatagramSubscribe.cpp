// The datagram subscriber against UDP listeners on loopback, with its subscriptions in a suite
// database made by the qrx-suitedb builder. The clock of the send intervals is injected; the
// report timer is stopped (stopJob) and driven by hand where a test counts its ticks.
//
// Synchronisation: a mode-1 subscription keyed "$SYNC" goes to a marker listener. The
// subscriber serves its queue in order, so once the marker has a sync text, everything handed
// over before it has been sent (loopback delivers at the send).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "distribution/CDatagramSubscribe.h"
#include "tests/db/SuiteDbTestFolder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaitFor.h"

namespace
{

using Clock = std::chrono::steady_clock;

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "test_CDatagramSubscribe";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

using qrxtest::waitFor;

// A UDP socket on 127.0.0.1 and a free port.
class CUdpListener
{
public:
    CUdpListener() : m_fd(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        const int buffer = 4 * 1024 * 1024;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot bind a UDP listener");
        m_port = ntohs(address.sin_port);
    }
    ~CUdpListener() { ::close(m_fd); }
    CUdpListener(const CUdpListener&) = delete;
    CUdpListener& operator=(const CUdpListener&) = delete;

    int port() const { return m_port; }

    // The next datagram within timeoutMs (0: only one already there).
    std::optional<std::string> receive(int timeoutMs = 20000)
    {
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) != 1)
            return std::nullopt;
        std::string bytes(70000, '\0');
        const ssize_t length = ::recv(m_fd, bytes.data(), bytes.size(), 0);
        if (length < 0)
            return std::nullopt;
        bytes.resize(static_cast<std::size_t>(length));
        return bytes;
    }

private:
    int m_fd;
    int m_port = 0;
};

std::string nmeaChecksum(const std::string& sentence)
{
    unsigned sum = 0;
    for (std::size_t i = 1; i < sentence.size() && sentence[i] != '*'; ++i)
        sum ^= static_cast<unsigned char>(sentence[i]);
    char text[3];
    std::snprintf(text, sizeof text, "%02X", sum);
    return text;
}

// A line-start status sentence, numbered by line, with its checksum.
std::string statusSentence(int line)
{
    char number[8];
    std::snprintf(number, sizeof number, "%04d", line);
    const std::string body =
        std::string("$VLR12,VXX=2043,ROP=,SID=Harbour,PLN=") + number + ",PLL=,COM=Serial number: 40*";
    return body + nmeaChecksum(body) + "\\\n\r";
}

QByteArray bytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<int>(text.size()));
}

// A subscription row for one listener.
struct tagRow
{
    std::string datagram;
    int mode = 1;
    int param = 0;
    int udpTcp = 0;
};

class DatagramSubscribeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    // One listener per row (in order), the marker row last; returns when the rows are read.
    void start(const std::vector<tagRow>& rows)
    {
        suitedb::tagSuiteDbOptions options;
        for (const tagRow& row : rows)
        {
            m_listeners.push_back(std::make_unique<CUdpListener>());
            options.dist.push_back(
                {row.datagram, "127.0.0.1", m_listeners.back()->port(), row.udpTcp, row.mode, row.param});
        }
        options.dist.push_back({"$SYNC", "127.0.0.1", m_marker.port(), 0, 1, 0});
        m_model = options.modelCode;
        m_serial = options.serialNumber;
        m_folder = std::make_unique<dbtest::CSuiteDbTestFolder>(options);
        m_subscriber = makeSubscriber();
        QMetaObject::invokeMethod(m_subscriber.get(), "initJob", Qt::QueuedConnection);
        const int expected = static_cast<int>(rows.size()) + 1;
        ASSERT_TRUE(waitFor([&] { return m_subscriber->subscriptionCount() == expected; }))
            << "subscriptions read: " << m_subscriber->subscriptionCount();
    }

    std::unique_ptr<CDatagramSubscribe> makeSubscriber()
    {
        return std::make_unique<CDatagramSubscribe>(m_model, m_serial, [this] { return m_now.load(); });
    }

    // Everything handed over before has been sent when this returns true.
    bool sync()
    {
        const std::string text = "sync " + std::to_string(++m_syncs);
        m_subscriber->sendDatagram("$SYNC", bytes(text));
        for (;;)
        {
            const std::optional<std::string> got = m_marker.receive();
            if (!got)
                return false;
            if (*got == text)
                return true;
        }
    }

    void tick()
    {
        QMetaObject::invokeMethod(m_subscriber.get(), "reportTimeoutNewFmt", Qt::QueuedConnection);
    }

    // Stops the report timer so that only tick() sends the kept texts.
    void stopTimer()
    {
        QMetaObject::invokeMethod(m_subscriber.get(), "stopJob", Qt::QueuedConnection);
        ASSERT_TRUE(sync());
    }

    CUdpListener& listener(std::size_t index) { return *m_listeners.at(index); }

    std::atomic<qint64> m_now{100000};
    int m_model = 0;
    int m_serial = 0;
    int m_syncs = 0;
    CUdpListener m_marker;
    std::vector<std::unique_ptr<CUdpListener>> m_listeners;
    std::unique_ptr<dbtest::CSuiteDbTestFolder> m_folder;
    std::unique_ptr<CDatagramSubscribe> m_subscriber;
};

// --- Send modes ------------------------------------------------------------------------------

struct tagStep
{
    qint64 clockMs;
    bool delivered;
};

struct tagModeCase
{
    const char* name;
    tagRow row;
    std::vector<tagStep> steps;
};

void PrintTo(const tagModeCase& c, std::ostream* out)
{
    *out << c.name;
}

class SendModeTable : public DatagramSubscribeTest, public ::testing::WithParamInterface<tagModeCase>
{
};

TEST_P(SendModeTable, DeliversTheExactSentencesItsModeLetThrough)
{
    const tagModeCase& c = GetParam();
    start({c.row});
    for (std::size_t i = 0; i < c.steps.size(); ++i)
    {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        m_now = c.steps[i].clockMs;
        const std::string sentence = statusSentence(static_cast<int>(i + 1));
        EXPECT_EQ(m_subscriber->sendDatagram(QString::fromStdString(sentence.substr(0, 6)), bytes(sentence)),
                  0);
        ASSERT_TRUE(sync());
        const std::optional<std::string> got = listener(0).receive(0);
        if (!c.steps[i].delivered)
        {
            EXPECT_FALSE(got) << *got;
            continue;
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, sentence);
        const std::size_t star = got->find('*');
        ASSERT_NE(star, std::string::npos);
        EXPECT_EQ(got->substr(star + 1, 2), nmeaChecksum(*got));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SendModeTable,
    ::testing::Values(
        tagModeCase{"Mode1EveryText", {"$VLR12", 1, 0, 0}, {{0, true}, {0, true}, {0, true}}},
        tagModeCase{"Mode1TcpRowSkipped", {"$VLR12", 1, 0, 1}, {{0, false}, {0, false}}},
        tagModeCase{"Mode2EveryThird",
                    {"$VLR12", 2, 3, 0},
                    {{0, true}, {0, false}, {0, false}, {0, true}, {0, false}, {0, false}, {0, true}}},
        tagModeCase{"Mode2ParamZeroOnlyTheFirst", {"$VLR12", 2, 0, 0}, {{0, true}, {0, false}, {0, false}}},
        tagModeCase{"Mode2TcpRowSentByUdp", {"$VLR12", 2, 2, 1}, {{0, true}, {0, false}, {0, true}}},
        tagModeCase{"Mode3AtMostOnePerInterval",
                    {"$VLR12", 3, 1000, 0},
                    {{1000, true}, {1500, false}, {1999, false}, {2000, true}, {2999, false}, {5000, true}}},
        tagModeCase{"Mode3TcpRowSentByUdp", {"$VLR12", 3, 1000, 1}, {{1000, true}, {1200, false}}},
        // Later texts of mode 4 only replace the kept one.
        tagModeCase{"Mode4FirstAtOnce", {"$VLR12", 4, 2000, 0}, {{1000, true}, {2999, false}}},
        tagModeCase{"UnknownModeSendsNothing", {"$VLR12", 5, 0, 0}, {{0, false}}}),
    [](const ::testing::TestParamInfo<tagModeCase>& info) { return std::string(info.param.name); });

TEST_F(DatagramSubscribeTest, KeysMatchAsWholeCaseSensitiveTexts)
{
    start({{"$VLR12"}});
    for (const char* other : {"$VLR10", "$VLR1", "$vlr12", "$VLR12 ", "#VLR12"})
        m_subscriber->sendDatagram(other, bytes(other));
    m_subscriber->sendDatagram("$VLR12", bytes("line start"));
    ASSERT_TRUE(sync());
    EXPECT_EQ(listener(0).receive(0), "line start");
    EXPECT_EQ(listener(0).receive(0), std::nullopt);
}

TEST_F(DatagramSubscribeTest, Mode4TimerRepeatsTheLatestOncePerInterval)
{
    start({{"$VLR12", 4, 2000}});
    stopTimer();
    m_now = 10000;
    m_subscriber->sendDatagram("$VLR12", bytes("first"));
    ASSERT_TRUE(sync());
    EXPECT_EQ(listener(0).receive(0), "first");

    m_now = 10500;
    m_subscriber->sendDatagram("$VLR12", bytes("second"));
    tick();
    ASSERT_TRUE(sync());
    EXPECT_EQ(listener(0).receive(0), std::nullopt) << "not due before 12000";

    m_now = 11999;
    tick();
    ASSERT_TRUE(sync());
    EXPECT_EQ(listener(0).receive(0), std::nullopt);

    m_now = 12000;
    tick();
    tick();
    ASSERT_TRUE(sync());
    EXPECT_EQ(listener(0).receive(0), "second");
    EXPECT_EQ(listener(0).receive(0), std::nullopt) << "once per interval";

    m_now = 14000;
    tick();
    ASSERT_TRUE(sync());
    EXPECT_EQ(listener(0).receive(0), "second") << "repeated while nothing newer came";
}

TEST_F(DatagramSubscribeTest, Mode4TwoRowsOfOneKeyTheRowReadLastSendsAtOnceTheTimerServesBoth)
{
    start({{"$VLR12", 4, 2000}, {"$VLR12", 4, 2000}});
    stopTimer();
    m_subscriber->sendDatagram("$VLR12", bytes("kept"));
    ASSERT_TRUE(sync());
    EXPECT_EQ(listener(0).receive(0), std::nullopt);
    EXPECT_EQ(listener(1).receive(0), "kept");

    tick();
    ASSERT_TRUE(sync());
    EXPECT_EQ(listener(0).receive(0), "kept");
    EXPECT_EQ(listener(1).receive(0), std::nullopt);
}

TEST_F(DatagramSubscribeTest, Mode4RepeatsOnTheReportTimerUntilTheRereadRemovesIt)
{
    start({{"$VLR12", 4, 600}, {"$VLR12", 2, 3}});
    m_subscriber->sendDatagram("$VLR12", bytes("latest"));
    ASSERT_TRUE(sync());
    EXPECT_EQ(listener(0).receive(0), "latest");
    EXPECT_EQ(listener(1).receive(0), "latest");
    m_subscriber->sendDatagram("$VLR12", bytes("countdown"));
    ASSERT_TRUE(sync());
    EXPECT_EQ(listener(1).receive(0), std::nullopt);

    for (int repeat = 0; repeat < 2; ++repeat)
    {
        m_now += 600;
        EXPECT_EQ(listener(0).receive(), "countdown") << "the 500 ms timer, repeat " << repeat;
    }

    m_folder->exec("DELETE FROM datagram_dist WHERE distr_mode = 4");
    m_subscriber->fnReadSubscription(m_model, m_serial);
    ASSERT_TRUE(waitFor([&] { return m_subscriber->subscriptionCount() == 2; }));
    m_now += 10000;
    // The re-read reset the countdown of mode 2: its next text goes out.
    m_subscriber->sendDatagram("$VLR12", bytes("after re-read"));
    ASSERT_TRUE(sync());
    EXPECT_EQ(listener(1).receive(0), "after re-read");
    while (const std::optional<std::string> late = listener(0).receive(0))
        EXPECT_EQ(*late, "countdown") << "a tick before the re-read";
    EXPECT_EQ(listener(0).receive(1500), std::nullopt) << "three ticks after the re-read";
}

TEST_F(DatagramSubscribeTest, LongMrzTextsArePartitionedWaterColumnAndStaveNeverSent)
{
    start({{"#MRZ"}, {"#MWC"}, {"#MST"}});
    QByteArray datagram(100000, 'x');
    datagram[0] = static_cast<char>(0xA0), datagram[1] = static_cast<char>(0x86), datagram[2] = 0x01,
    datagram[3] = 0; // 100000
    m_subscriber->sendDatagram("#MRZ", datagram);
    m_subscriber->sendDatagram("#MWC", bytes("water column"));
    m_subscriber->sendDatagram("#MST", bytes("stave"));
    ASSERT_TRUE(sync());
    const std::optional<std::string> first = listener(0).receive(0);
    const std::optional<std::string> second = listener(0).receive(0);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 64024u);
    EXPECT_EQ(second->size(), 36004u);
    EXPECT_EQ(first->substr(20, 4), std::string("\x02\x00\x01\x00", 4));
    EXPECT_EQ(second->substr(20, 4), std::string("\x02\x00\x02\x00", 4));
    EXPECT_EQ(listener(1).receive(0), std::nullopt);
    EXPECT_EQ(listener(2).receive(0), std::nullopt);
}

TEST_F(DatagramSubscribeTest, SendWholeSkipsTypeFilterAndPartitioningAFailedSendIsLogged)
{
    start({{"#MRZ"}, {"#MWC"}});
    LogCapture log("DGMSUBSCRIBE");
    QByteArray datagram(100000, 'x');
    datagram[0] = static_cast<char>(0xA0), datagram[1] = static_cast<char>(0x86), datagram[2] = 0x01,
    datagram[3] = 0; // 100000
    m_subscriber->sendWhole("#MWC", bytes("water column"));
    m_subscriber->sendWhole("#MRZ", datagram);
    ASSERT_TRUE(sync());
    EXPECT_EQ(listener(1).receive(0), "water column");
    EXPECT_EQ(listener(0).receive(0), std::nullopt) << "too large for one UDP datagram";
    EXPECT_TRUE(log.contains("Error sending. To Send 100000 Sent: -1"));
}

// The failed-send line belongs to send mode 1; the other modes send without it.
TEST_F(DatagramSubscribeTest, FailedSendsOfTheOtherModesAreNotLogged)
{
    start({{"#MRZ", 2, 1}, {"#MWC", 3, 0}, {"#MST", 4, 100000}});
    LogCapture log("DGMSUBSCRIBE");
    const QByteArray datagram(100000, 'x'); // too large for one UDP datagram
    for (const char* type : {"#MRZ", "#MWC", "#MST"})
        m_subscriber->sendWhole(type, datagram);
    ASSERT_TRUE(sync());
    EXPECT_FALSE(log.contains("Error sending")) << log.all();
}

TEST_F(DatagramSubscribeTest, RowsWithoutAnIpv4DestinationAreSkipped)
{
    suitedb::tagSuiteDbOptions options;
    options.dist = {{"$VLR12", "not an address", 4000, 0, 1, 0},
                    {"$VLR12", "127.0.0.1", 70000, 0, 1, 0},
                    {"$VLR12", "127.0.0.1", 0, 0, 1, 0},
                    {"$VLR12", "127.0.0.1", m_marker.port(), 0, 1, 0}};
    m_model = options.modelCode;
    m_serial = options.serialNumber;
    m_folder = std::make_unique<dbtest::CSuiteDbTestFolder>(options);
    m_subscriber = makeSubscriber();
    QMetaObject::invokeMethod(m_subscriber.get(), "initJob", Qt::QueuedConnection);
    ASSERT_TRUE(waitFor([&] { return m_subscriber->subscriptionCount() == 1; }));
    m_subscriber->sendDatagram("$VLR12", bytes("only one"));
    EXPECT_EQ(m_marker.receive(), "only one");
}

TEST_F(DatagramSubscribeTest, SendsFromSeveralThreadsAllArrive)
{
    start({{"$VLR12"}});
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kEach; ++i)
                    m_subscriber->sendDatagram("$VLR12", bytes(std::to_string(t * kEach + i)));
            });
    for (std::thread& sender : senders)
        sender.join();
    std::vector<bool> seen(kThreads * kEach, false);
    for (int i = 0; i < kThreads * kEach; ++i)
    {
        const std::optional<std::string> got = listener(0).receive();
        ASSERT_TRUE(got) << "after " << i;
        seen.at(static_cast<std::size_t>(std::stoi(*got))) = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
}

TEST_F(DatagramSubscribeTest, DeletionDeliversWhatWasHandedOverBefore)
{
    start({{"$VLR12"}});
    for (int i = 0; i < 20; ++i)
        m_subscriber->sendDatagram("$VLR12", bytes(statusSentence(i)));
    m_subscriber.reset();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(listener(0).receive(), statusSentence(i));
    EXPECT_EQ(CSubscriptionReader::runningThreads(), 0);
}

TEST_F(DatagramSubscribeTest, InitJobReadsTheRowsNothingIsHandedOverBefore)
{
    suitedb::tagSuiteDbOptions options;
    options.dist = {{"$VLR12", "127.0.0.1", m_marker.port(), 0, 1, 0}};
    m_folder = std::make_unique<dbtest::CSuiteDbTestFolder>(options);
    m_model = options.modelCode;
    m_serial = options.serialNumber;
    LogCapture log("DGMSUBSCRIBE");
    m_subscriber = makeSubscriber();
    EXPECT_EQ(m_subscriber->subscriptionCount(), 0);
    m_subscriber->sendDatagram("$VLR12", bytes("too early"));
    QMetaObject::invokeMethod(m_subscriber.get(), "initJob", Qt::QueuedConnection);
    ASSERT_TRUE(waitFor([&] { return m_subscriber->subscriptionCount() == 1; }));
    m_subscriber->sendDatagram("$VLR12", bytes("read"));
    EXPECT_EQ(m_marker.receive(), "read");
    EXPECT_TRUE(log.contains("CDatagramSubscribe using database ver.: 1 proc: QRX demo suite"));
    EXPECT_TRUE(log.contains("CDatagramSubscribe::fnReadSubscription - number of subscriptions are 1"));
}

// --- A database that cannot be reached ---------------------------------------------------------

// Descriptors of this process open on the file.
int openDescriptors(const std::string& file)
{
    int count = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return 0;
    while (const dirent* entry = ::readdir(fds))
    {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == file)
            ++count;
    }
    ::closedir(fds);
    return count;
}

TEST_F(DatagramSubscribeTest, LockedDatabaseStopsWithinTheBoundedWait)
{
    suitedb::tagSuiteDbOptions options;
    options.dist = {{"$VLR12", "127.0.0.1", m_marker.port(), 0, 1, 0}};
    m_folder = std::make_unique<dbtest::CSuiteDbTestFolder>(options);
    const std::string file = m_folder->files().database;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const int held = openDescriptors(file);

    auto subscriber = std::make_unique<CDatagramSubscribe>(options.modelCode, options.serialNumber);
    QMetaObject::invokeMethod(subscriber.get(), "initJob", Qt::QueuedConnection);
    // The reader has the file open and waits for the lock (the driver waits 10 s).
    ASSERT_TRUE(waitFor([&] { return openDescriptors(file) > held; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    subscriber->sendDatagram("$VLR12", bytes("unread"));

    const Clock::time_point begin = Clock::now();
    subscriber.reset();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
    EXPECT_LT(took, CSubscriptionReader::kStopWaitMs + 2000);
    EXPECT_EQ(CSubscriptionReader::runningThreads(), 1) << "the reader was left inside the database call";
    EXPECT_EQ(m_marker.receive(0), std::nullopt);

    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_TRUE(waitFor([] { return CSubscriptionReader::runningThreads() == 0; }, std::chrono::seconds(60)));
}

TEST_F(DatagramSubscribeTest, UnknownDataSourceServesNothingAndStopsAtOnce)
{
    suitedb::tagSuiteDbOptions options;
    options.dist = {{"$VLR12", "127.0.0.1", m_marker.port(), 0, 1, 0}};
    m_folder = std::make_unique<dbtest::CSuiteDbTestFolder>(options);
    // The driver manager takes ODBCSYSINI once per process: the data source is removed from the
    // odbc.ini files it reads instead (the fixture's is also the system one).
    std::fclose(std::fopen(m_folder->files().odbcIni.c_str(), "w"));
    suitedb::CSuiteDbBuilder::forgetCachedDataSources(m_folder->tempDir() + "/cache.ini");

    LogCapture log("DGMSUBSCRIBE");
    auto subscriber = std::make_unique<CDatagramSubscribe>(options.modelCode, options.serialNumber);
    QMetaObject::invokeMethod(subscriber.get(), "initJob", Qt::QueuedConnection);
    EXPECT_TRUE(waitFor([&] { return log.contains("number of subscriptions are 0"); }));
    EXPECT_TRUE(log.contains("cannot connect to the suite database"));
    subscriber->sendDatagram("$VLR12", bytes("no rows"));
    // A later re-read tries the database again.
    subscriber->fnReadSubscription(options.modelCode, options.serialNumber);
    EXPECT_EQ(subscriber->subscriptionCount(), 0);

    const Clock::time_point begin = Clock::now();
    subscriber.reset();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
    EXPECT_LT(took, CSubscriptionReader::kStopWaitMs + 2000);
    EXPECT_TRUE(waitFor([] { return CSubscriptionReader::runningThreads() == 0; }, std::chrono::seconds(60)));
    EXPECT_EQ(m_marker.receive(0), std::nullopt);
}

// The subscriber's database object is named "Unknown": its failed statements go to the error logs
// db_Unknown_<n>.txt.
TEST_F(DatagramSubscribeTest, FailedReadsAreLoggedUnderTheNameUnknown)
{
    suitedb::tagSuiteDbOptions options;
    m_folder = std::make_unique<dbtest::CSuiteDbTestFolder>(options);
    m_folder->exec("DROP TABLE datagram_dist");

    LogCapture log("DGMSUBSCRIBE");
    auto subscriber = std::make_unique<CDatagramSubscribe>(options.modelCode, options.serialNumber);
    QMetaObject::invokeMethod(subscriber.get(), "initJob", Qt::QueuedConnection);
    ASSERT_TRUE(waitFor([&] { return log.contains("number of subscriptions are 0"); })) << log.all();
    subscriber.reset();

    std::vector<std::string> logs;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder->tempDir()))
        if (entry.path().filename().string().rfind("db_", 0) == 0)
            logs.push_back(entry.path().filename().string());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs.front().rfind("db_Unknown_", 0), 0u) << logs.front();
    EXPECT_NE(qrxtest::readFile(m_folder->tempDir() + "/" + logs.front()).find("datagram_dist"), std::string::npos);
}

} // namespace
