#include "makeXYZ_RT/CGECommThread.h"
#include "makeXYZ_RT/CGridEngine.h"
#include "makeXYZ_RT/CGridEngineTCP.h"

#include "tests/makeXYZ_RT/QtTestApp.h"
#include "tests/support/QtMessageCapture.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{

struct LinkKind
{
    const char* name;
    std::function<std::unique_ptr<CGridEngineLink>()> make;
};

const std::vector<LinkKind> kKinds = {
    {"CGridEngine", [] { return std::make_unique<CGridEngine>(); }},
    {"CGridEngineTCP", [] { return std::make_unique<CGridEngineTCP>(); }},
    {"CGECommThread", [] { return std::make_unique<RediVaz_Ov::CGECommThread>(); }},
};

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed when the probe goes
}

class GridEngineTest : public ::testing::Test
{
protected:
    void SetUp() override { qrxtest::ensureQtApp(); }
    qrxtest::QtMessageCapture m_log;
};

TEST_F(GridEngineTest, ConnectRecordsHostAndConnectionWithLowDelay)
{
    QTcpServer engine;
    ASSERT_TRUE(engine.listen(QHostAddress::LocalHost, 0));
    for (const LinkKind& kind : kKinds)
    {
        auto link = kind.make();
        link->connectToGridEngine("127.0.0.1", engine.serverPort());
        ASSERT_TRUE(qrxtest::pumpUntil([&] { return link->linkConnected(); })) << kind.name;
        EXPECT_TRUE(link->hostWasFound()) << kind.name;
        EXPECT_EQ(link->socket()->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1) << kind.name;
        EXPECT_EQ(link->errorCode(), CGridEngineLink::NO_ERROR_CODE) << kind.name;
    }
}

TEST_F(GridEngineTest, RefusedConnectionRecordsTheError)
{
    const quint16 port = closedPort();
    for (const LinkKind& kind : kKinds)
    {
        auto link = kind.make();
        link->connectToGridEngine("127.0.0.1", port);
        ASSERT_TRUE(qrxtest::pumpUntil([&] { return link->errorCode() != CGridEngineLink::NO_ERROR_CODE; }))
            << kind.name;
        EXPECT_EQ(link->errorCode(), int(QAbstractSocket::ConnectionRefusedError)) << kind.name;
        EXPECT_FALSE(link->linkConnected()) << kind.name;
    }
    EXPECT_EQ(
        m_log.countExact("RediVaz_Ov::CGECommThread():error(): Socket error occured Connection refused"), 1)
        << m_log.all();
}

TEST_F(GridEngineTest, ShutdownClosesOwnSocketOrReleasesSharedConnection)
{
    QTcpServer engine;
    ASSERT_TRUE(engine.listen(QHostAddress::LocalHost, 0));
    CGridEngine client;
    client.connectToGridEngine("127.0.0.1", engine.serverPort());
    ASSERT_TRUE(qrxtest::pumpUntil([&] { return engine.hasPendingConnections() && client.linkConnected(); }));
    QTcpSocket* engineSide = engine.nextPendingConnection();
    client.ShutdownGE();
    EXPECT_EQ(client.socket(), nullptr);
    EXPECT_TRUE(qrxtest::pumpUntil([&] { return engineSide->state() == QAbstractSocket::UnconnectedState; }));

    auto shared = std::make_shared<CGridEngineTCP>();
    CGridEngine user;
    user.useSharedConnection(shared);
    EXPECT_EQ(shared.use_count(), 2);
    user.ShutdownGE();
    EXPECT_EQ(shared.use_count(), 1);
    EXPECT_FALSE(user.usesSharedConnection());
    EXPECT_EQ(m_log.countExact("Shutting down GE Socket"), 2);

    int finished = 0;
    QObject::connect(&user, &CGridEngine::GEFinished, [&] { ++finished; });
    user.GEFinishedCannon();
    EXPECT_EQ(finished, 1);
}

} // namespace
