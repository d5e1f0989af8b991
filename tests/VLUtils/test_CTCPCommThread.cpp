#include "VLUtils/CTCPCommThread.h"

#include "tests/VLUtils/LoopbackPair.h"
#include "tests/support/QtMessageCapture.h"
#include "tests/support/WaitFor.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using qrxtest::LoopbackPair;
using qrxtest::waitFor;
using RediVaz_Ov::CTCPCommThread;

namespace
{

// Runs a worker the way its owner would: on a thread of its own, connect, then the send loop.
class WorkerRun
{
public:
    explicit WorkerRun(CTCPCommThread& worker) : m_worker(worker)
    {
        worker.moveToThread(&m_thread);
        QObject::connect(
            &m_thread, &QThread::started, &worker,
            [&worker]
            {
                worker.connectToServer();
                worker.process();
                QThread::currentThread()->quit();
            },
            Qt::DirectConnection);
        m_thread.start();
    }
    ~WorkerRun() { stopAndJoin(); }

    // True when the thread ended within `deadline`.
    bool stopAndJoin(std::chrono::milliseconds deadline = std::chrono::seconds(30))
    {
        m_worker.stop();
        return m_thread.wait(int(deadline.count()));
    }

private:
    CTCPCommThread& m_worker;
    QThread m_thread;
};

// Pauses recorded instead of slept: a clock the test controls.
struct RecordedPauses
{
    CTCPCommThread::PauseFn fn()
    {
        return [this](int ms)
        {
            std::lock_guard<std::mutex> lock(mutex);
            pauses.push_back(ms);
            return false;
        };
    }
    std::vector<int> get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pauses;
    }
    std::mutex mutex;
    std::vector<int> pauses;
};

std::string wroteText(int bytes)
{
    return "CTCPCommThread::send_data(): Wrote " + std::to_string(bytes) + " bytes of data";
}

const std::string kMaxFailed = "CTCPCommThread::send_data(): Problem transferring data. Max failed transmit "
                               "attempts for package reached.";
const std::string kNotConnected =
    "CTCPCommThread::send_data(): Problem transferring data. TCP socket not conneted.";

class CTCPCommThreadTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_CTCPCommThread";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            s_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    static void TearDownTestSuite() { s_app.reset(); }
    void SetUp() override { CTCPCommThread::resetRetryPause(); }
    void TearDown() override { CTCPCommThread::resetRetryPause(); }

    static inline std::unique_ptr<QCoreApplication> s_app;
    qrxtest::QtMessageCapture m_log;
};

TEST_F(CTCPCommThreadTest, SendsQueuedPackagesInOrderAndLogsEach)
{
    LoopbackPair pair;
    CTCPCommThread worker(pair.accepted);
    const std::vector<QByteArray> packages = {QByteArray("first"), QByteArray(70000, 'x'),
                                              QByteArray("last")};
    for (const QByteArray& package : packages)
        worker.queuePackage(package);
    WorkerRun run(worker);

    std::string expected;
    for (const QByteArray& package : packages)
        expected += package.toStdString();
    EXPECT_EQ(pair.readPeer(expected.size()), expected);
    ASSERT_TRUE(waitFor([&] { return m_log.countExact(wroteText(4)) == 1; })) << m_log.all();
    EXPECT_EQ(m_log.countExact(wroteText(5)), 1);
    EXPECT_EQ(m_log.countExact(wroteText(70000)), 1);
    EXPECT_EQ(m_log.countExact("CTCPCommThread::connectToServer - INFO - Connectet to " +
                               std::to_string(pair.accepted)),
              1);
    EXPECT_EQ(worker.queuedPackages(), 0);
    EXPECT_EQ(CTCPCommThread::retryPauseMs(), CTCPCommThread::SUCCESS_PAUSE_MS);
}

// A peer that stops reading: each failed wait makes the shared pause 1.75 times longer. When
// the peer reads again, the package arrives once and whole (a retry does not write it again).
TEST_F(CTCPCommThreadTest, StalledPeerGrowsPauseAndPackageArrivesOnce)
{
    LoopbackPair pair(4096);
    CTCPCommThread worker(pair.accepted);
    RecordedPauses clock;
    worker.setPause(clock.fn());
    worker.setWriteWaitMs(20);
    worker.setDebug(true);
    QByteArray package(8 * 1024 * 1024, '\0');
    for (int i = 0; i < package.size(); ++i)
        package[i] = char(i * 7 + i / 251);
    worker.queuePackage(package);
    WorkerRun run(worker);

    ASSERT_TRUE(waitFor([&] { return clock.get().size() >= 5; })) << m_log.all();
    const std::vector<int> pauses = clock.get();
    EXPECT_EQ(std::vector<int>(pauses.begin(), pauses.begin() + 5),
              (std::vector<int>{500, 875, 1531, 2679, 4688}));
    EXPECT_GE(m_log.countExact("+"), 4);

    EXPECT_EQ(pair.readPeer(std::size_t(package.size())), package.toStdString());
    ASSERT_TRUE(waitFor([&] { return m_log.countExact(wroteText(package.size())) == 1; })) << m_log.all();
    EXPECT_EQ(CTCPCommThread::retryPauseMs(), CTCPCommThread::SUCCESS_PAUSE_MS);
    EXPECT_EQ(worker.queuedPackages(), 0);
}

// The pause is capped at 500 s; the 49th failed attempt of a package says so once.
TEST_F(CTCPCommThreadTest, FortyNinthFailedAttemptReportsMaxAttempts)
{
    LoopbackPair pair(4096);
    CTCPCommThread worker(pair.accepted);
    worker.setWriteWaitMs(5);
    worker.setDebug(true);
    std::mutex mutex;
    std::vector<int> pauses;
    int maxTextsAtFiftieth = -1;
    worker.setPause(
        [&](int ms)
        {
            std::lock_guard<std::mutex> lock(mutex);
            pauses.push_back(ms);
            if (pauses.size() < 50)
                return false;
            maxTextsAtFiftieth = m_log.countExact(kMaxFailed);
            worker.stop();
            return true;
        });
    worker.queuePackage(QByteArray(8 * 1024 * 1024, 'p'));
    WorkerRun run(worker);

    ASSERT_TRUE(waitFor(
        [&]
        {
            std::lock_guard<std::mutex> lock(mutex);
            return maxTextsAtFiftieth >= 0;
        }))
        << m_log.all();
    EXPECT_EQ(maxTextsAtFiftieth, 1);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(pauses.front(), 500);
    EXPECT_EQ(pauses[12], 412359); // 500 x 1.75^12, cut at each step
    EXPECT_EQ(pauses[13], CTCPCommThread::MAX_PAUSE_MS);
    EXPECT_EQ(pauses.back(), CTCPCommThread::MAX_PAUSE_MS);
    EXPECT_EQ(m_log.countExact("+"), 49);
    EXPECT_EQ(m_log.countExact("S"), 37); // attempts 13 to 49 reach the cap
}

TEST_F(CTCPCommThreadTest, StopDuringPauseEndsThreadAtOnce)
{
    LoopbackPair pair(4096);
    CTCPCommThread worker(pair.accepted);
    worker.setWriteWaitMs(20);
    std::atomic<bool> paused{false};
    worker.setPause(
        [&](int)
        {
            paused = true;
            return worker.waitForStop(CTCPCommThread::MAX_PAUSE_MS);
        });
    worker.queuePackage(QByteArray(8 * 1024 * 1024, 'q'));
    WorkerRun run(worker);

    ASSERT_TRUE(waitFor([&] { return paused.load(); })) << m_log.all();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(run.stopAndJoin(std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(worker.queuedPackages(), 1);
}

TEST_F(CTCPCommThreadTest, SuccessReportAfterMoreThanAThousandSends)
{
    LoopbackPair pair;
    CTCPCommThread worker(pair.accepted);
    worker.setSuccessReport(true);
    constexpr int kPackages = 1002; // the 1002nd send finds a count of 1001
    for (int i = 0; i < kPackages; ++i)
        worker.queuePackage(QByteArray("0123456789"));
    WorkerRun run(worker);

    EXPECT_EQ(pair.readPeer(kPackages * 10).size(), std::size_t(kPackages * 10));
    ASSERT_TRUE(waitFor([&] { return worker.queuedPackages() == 0; }));
    ASSERT_TRUE(run.stopAndJoin());
    EXPECT_EQ(m_log.countExact("RediVaz_Ov::CTCPCommThread(): Transmit of data to Grid Engine successful."),
              1);
    EXPECT_EQ(m_log.countExact(wroteText(10)), kPackages);
}

// Without a connection each queued package is reported once; the worker does not spin on it.
TEST_F(CTCPCommThreadTest, WithoutSocketEachPackageReportedOnce)
{
    CTCPCommThread worker(0);
    for (int i = 0; i < 3; ++i)
        worker.queuePackage(QByteArray("data"));
    WorkerRun run(worker);

    ASSERT_TRUE(waitFor([&] { return m_log.countExact(kNotConnected) >= 3; })) << m_log.all();
    ASSERT_TRUE(run.stopAndJoin());
    EXPECT_EQ(m_log.countExact(kNotConnected), 3);
    EXPECT_EQ(m_log.countExact(
                  "CTCPCommThread::connectToServer - ERROR - Socket descriptor not set. Unable to connect."),
              1);
    EXPECT_EQ(worker.queuedPackages(), 3);
}

TEST_F(CTCPCommThreadTest, DescriptorThatIsNoSocketIsRefused)
{
    CTCPCommThread worker(987654); // above any open-file limit: never an open descriptor
    worker.connectToServer();
    EXPECT_EQ(m_log.countExact("CTCPCommThread::connectToServer - WARNING - socket desc failed"), 1)
        << m_log.all();
}

// The peer's close reaches `disconnected` (through the socket), which announces the end.
TEST_F(CTCPCommThreadTest, PeerCloseIsLoggedAndFinishes)
{
    LoopbackPair pair;
    const int descriptor = pair.accepted;
    CTCPCommThread worker(descriptor);
    std::atomic<int> finished{0};
    QObject::connect(&worker, &CTCPCommThread::finished, [&] { ++finished; });
    WorkerRun run(worker);
    const std::string closing =
        "CTCPCommThread::disconnected - INFO - tcp" + std::to_string(descriptor) + " is closing";

    ASSERT_TRUE(waitFor([&] { return m_log.count("Connectet to") == 1; }));
    pair.closePeer();
    for (int i = 0; i < 50 && m_log.countExact(closing) == 0; ++i)
    {
        worker.queuePackage(QByteArray(65536, 'c'));
        waitFor([&] { return worker.queuedPackages() == 0 || m_log.countExact(closing) > 0; },
                std::chrono::seconds(5));
    }
    EXPECT_EQ(m_log.countExact(closing), 1) << m_log.all();
    EXPECT_EQ(finished.load(), 1);
}

TEST_F(CTCPCommThreadTest, SocketErrorLogsCodeAndTextAndFinishes)
{
    CTCPCommThread worker(0);
    int finished = 0;
    QObject::connect(&worker, &CTCPCommThread::finished, [&] { ++finished; });
    worker.socketError(QAbstractSocket::RemoteHostClosedError);
    EXPECT_EQ(m_log.countExact("CTCPCommThread::socketError -1 "), 1) << m_log.all();
    EXPECT_EQ(finished, 1);
}

} // namespace
