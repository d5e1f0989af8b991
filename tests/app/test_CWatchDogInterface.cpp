#include "app/CWatchDogInterface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace
{
constexpr int DEADLINE_MS = 15000;

// A watchdog service on a free loopback port that keeps every text with its arrival time.
class WatchdogListener
{
public:
    WatchdogListener()
    {
        EXPECT_TRUE(m_socket.bind(QHostAddress(QHostAddress::LocalHost), 0));
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] { drain(); });
        m_clock.start();
    }
    int port() const { return m_socket.localPort(); }
    void restartClock() { m_clock.restart(); }

    // Waits until count texts have arrived.
    bool waitFor(int count)
    {
        return QTest::qWaitFor([&] { return static_cast<int>(m_texts.size()) >= count; }, DEADLINE_MS);
    }

    std::vector<QString> m_texts;
    std::vector<qint64> m_arrivalMs;

private:
    void drain()
    {
        while (m_socket.hasPendingDatagrams())
        {
            const QNetworkDatagram datagram = m_socket.receiveDatagram();
            m_texts.push_back(QString::fromLocal8Bit(datagram.data()));
            m_arrivalMs.push_back(m_clock.elapsed());
        }
    }

    QUdpSocket m_socket;
    QElapsedTimer m_clock;
};

class CWatchDogInterfaceTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { s_app = std::make_unique<QCoreApplication>(s_argc, s_argv); }
    static void TearDownTestSuite() { s_app.reset(); }

    // The main window's set-up, against the test's listener.
    std::unique_ptr<CWatchDogInterface> startClient(const QString& commandLine, bool scheduleJoin = true)
    {
        auto client = std::make_unique<CWatchDogInterface>();
        client->initWatchdog(QStringLiteral("QRX"));
        client->setWatchdogAddress(QStringLiteral("234.234.1.1"));
        client->setWatchdogPort(m_listener.port());
        client->setWatchdogCommandLine(commandLine);
        client->setWatchdogFlag(0);
        if (scheduleJoin)
            client->scheduleJoin();
        return client;
    }

    static QString joinText(int id, const QString& commandLine)
    {
        return QStringLiteral("$VLWDG,1,") + QString::number(id) + QStringLiteral(",20,QRX,") + commandLine +
               QStringLiteral(",0,Running*aa\n");
    }
    static QString leaveText(int id) { return QStringLiteral("$VLWDG,2,") + QString::number(id) + "\n"; }

    static QTimer* heartbeat(CWatchDogInterface& client)
    {
        return client.findChild<QTimer*>(QStringLiteral("heartbeat"));
    }

    WatchdogListener m_listener;

    static inline int s_argc = 1;
    static inline char s_name[] = "test";
    static inline char* s_argv[] = {s_name, nullptr};
    static inline std::unique_ptr<QCoreApplication> s_app;
};

TEST_F(CWatchDogInterfaceTest, JoinFollowsHalfASecondAfterStartWithItsExactText)
{
    m_listener.restartClock();
    auto client = startClient(QStringLiteral("/opt/qrx/qrx~-name~QRX_T1"));
    ASSERT_TRUE(m_listener.waitFor(1));
    EXPECT_GE(m_listener.m_arrivalMs[0], 300);
    EXPECT_LE(m_listener.m_arrivalMs[0], 1500);
    EXPECT_EQ(m_listener.m_texts[0], joinText(client->watchdogId(), "/opt/qrx/qrx~-name~QRX_T1"));
}

TEST_F(CWatchDogInterfaceTest, HeartbeatRepeatsEveryTenSecondsFromStart)
{
    auto client = startClient(QStringLiteral("qrx"));
    QTimer* timer = heartbeat(*client);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 10000);
}

TEST_F(CWatchDogInterfaceTest, OneIdForJoinHeartbeatsAndLeaveAndNoHeartbeatAfterLeave)
{
    auto client = startClient(QStringLiteral("qrx"), false);
    heartbeat(*client)->setInterval(100); // heartbeats in test time
    client->wd_join();
    ASSERT_TRUE(m_listener.waitFor(4));
    client->wd_leave();
    const std::size_t afterLeave = m_listener.m_texts.size() + 1;
    ASSERT_TRUE(m_listener.waitFor(static_cast<int>(afterLeave)));
    EXPECT_EQ(heartbeat(*client), nullptr);

    const int id = client->watchdogId();
    for (std::size_t i = 0; i + 1 < afterLeave; ++i)
        EXPECT_EQ(m_listener.m_texts[i], joinText(id, "qrx")) << i;
    EXPECT_EQ(m_listener.m_texts[afterLeave - 1], leaveText(id));

    QTest::qWait(600); // several former heartbeat periods
    EXPECT_EQ(m_listener.m_texts.size(), afterLeave);
}

TEST_F(CWatchDogInterfaceTest, DeletionSendsTheLeaveText)
{
    auto client = startClient(QStringLiteral("qrx"));
    const int id = client->watchdogId();
    client.reset();
    ASSERT_TRUE(m_listener.waitFor(1));
    EXPECT_EQ(m_listener.m_texts[0], leaveText(id));
}

TEST_F(CWatchDogInterfaceTest, CommandLineIsSentAsItStands)
{
    const QString commandLines[] = {
        QStringLiteral("qrx"),                        // one argument: no "~"
        QStringLiteral("qrx~-name~%1%2~-logfile~%5"), // no second substitution
        QStringLiteral("C:/suite/qrx.exe~-name~VXA1 40~-debug~3"),
    };
    for (const QString& commandLine : commandLines)
    {
        const std::size_t before = m_listener.m_texts.size();
        auto client = startClient(commandLine, false);
        client->wd_join();
        ASSERT_TRUE(m_listener.waitFor(static_cast<int>(before + 1)));
        EXPECT_EQ(m_listener.m_texts[before], joinText(client->watchdogId(), commandLine));
        client.reset(); // its leave text
        ASSERT_TRUE(m_listener.waitFor(static_cast<int>(before + 2)));
    }
}

TEST_F(CWatchDogInterfaceTest, MessageTextsCarryTypeIdAndTextWithoutLineEnd)
{
    auto client = startClient(QStringLiteral("qrx"), false);
    client->wd_info(QStringLiteral("i %1"));
    client->wd_warning(QStringLiteral("w"));
    client->wd_error(QStringLiteral("e"));
    client->wd_allSensors(QStringLiteral("a"));
    ASSERT_TRUE(m_listener.waitFor(4));
    const QString id = QString::number(client->watchdogId());
    EXPECT_EQ(m_listener.m_texts[0], "$VLWDG,3," + id + ",i %1");
    EXPECT_EQ(m_listener.m_texts[1], "$VLWDG,4," + id + ",w");
    EXPECT_EQ(m_listener.m_texts[2], "$VLWDG,5," + id + ",e");
    EXPECT_EQ(m_listener.m_texts[3], "$VLWDG,6," + id + ",a");
}

TEST_F(CWatchDogInterfaceTest, SendingBeforeInitialisationSetsUpAsUnknownAndDropsThatText)
{
    CWatchDogInterface client;
    client.setWatchdogPort(m_listener.port());
    client.wd_join(); // dropped
    client.wd_join();
    ASSERT_TRUE(m_listener.waitFor(1));
    EXPECT_EQ(m_listener.m_texts[0], QStringLiteral("$VLWDG,1,") + QString::number(client.watchdogId()) +
                                         QStringLiteral(",20,Unknown,,0,Running*aa\n"));
    EXPECT_NE(heartbeat(client), nullptr);
}

TEST_F(CWatchDogInterfaceTest, MissingServiceChangesNothing)
{
    int deadPort = 0;
    {
        WatchdogListener gone; // closed again: nobody listens on its port
        deadPort = gone.port();
    }
    auto client = startClient(QStringLiteral("qrx"), false);
    client->setWatchdogPort(deadPort);
    client->wd_join();
    client->wd_join();
    client->setWatchdogPort(m_listener.port());
    client->wd_join();
    ASSERT_TRUE(m_listener.waitFor(1));
    EXPECT_EQ(m_listener.m_texts[0], joinText(client->watchdogId(), "qrx"));
}

TEST(CWatchDogInterfaceStatic, JoinArgumentsUsesTilde)
{
    char a0[] = "/opt/qrx/qrx", a1[] = "-name", a2[] = "QRX_T1 ";
    char* argv[] = {a0, a1, a2};
    EXPECT_EQ(CWatchDogInterface::joinArguments(1, argv), QStringLiteral("/opt/qrx/qrx"));
    EXPECT_EQ(CWatchDogInterface::joinArguments(3, argv), QStringLiteral("/opt/qrx/qrx~-name~QRX_T1"));
}

TEST(CWatchDogInterfaceStatic, IdsAreInRangeAndVary)
{
    std::set<int> ids;
    for (int i = 0; i < 200; ++i)
    {
        const int id = CWatchDogInterface::makeWatchdogId();
        EXPECT_GE(id, 0);
        EXPECT_LT(id, 2147483647);
        ids.insert(id);
    }
    EXPECT_GT(ids.size(), 190u);
}
} // namespace
