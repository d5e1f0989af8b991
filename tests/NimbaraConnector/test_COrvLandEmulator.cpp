#include "NimbaraConnector/COrvLandEmulator.h"

#include "tests/NimbaraConnector/LoopbackCloud.h"
#include "tests/support/QtMessageCapture.h"

#include <QUdpSocket>
#include <gtest/gtest.h>

// Every number held back, each beside numbers that go.
TEST(COrvLandEmulator, ForwardsAllButTheBoardOnlyNumbers)
{
    const struct {
        const char* text;
        bool forwarded;
    } cases[] = {
        {"$VLORV,1,10,/d/l.vlall", false}, {"$VLORV,2", true},    {"$VLORV,12", false},
        {"$VLORV,13", true},               {"$VLORV,24,x", false}, {"$VLORV,25", true},
        {"$VLORV,401", false},             {"$VLORV,400", true},  {"$VLORV,455", false},
        {"$VLORV,456", true},              {"$VLORV,499,a", false}, {"$VLORV,498", true},
        {"$VLORV,616", false},             {"$VLORV,617", true},  {"$VLORV,812", false},
        {"$VLORV,813", false},             {"$VLORV,814", false}, {"$VLORV,815", false},
        {"$VLORV,816", true},              {"$VLORV,817", false}, {"$VLORV,818", false},
        {"$VLORV,819", true},              {"$VLORV,998", false}, {"$VLORV,999", true},
        {"$VLORV,451,479,x", false},       {"$VLORV,451,480,x", true}, {"$VLORV,451", true},
        {"$VLORV,479", true},              {"$VLORV,32", true},   {"$VLORV,470,a,b", true},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(COrvLandEmulator::isForwarded(c.text), c.forwarded) << c.text;
}

// During a flood an input hands on one batch per turn of the event loop, so the loop serves
// its other inputs in between; what is left follows in the next turns, none of it lost.
TEST(COrvLandEmulator, FloodIsReadOneBatchPerTurn)
{
    qrxtest::LoopbackCloud cloud;
    cloud.connector.uploader()->setKillNetworkTraffic(true); // forwarded, not posted
    COrvLandEmulator orv("SB1", &cloud.connector);
    ASSERT_TRUE(orv.openInputs(0, 0));
    qrxtest::QtMessageCapture log;
    QUdpSocket suite;
    const int flood = 2 * COrvLandEmulator::kReadBatch; // well within the socket's receive buffer
    for (int i = 0; i < flood; ++i)
        ASSERT_EQ(suite.writeDatagram("$VLORV,32", QHostAddress::LocalHost, orv.inputPort(0)), 9);
    const std::string forwarded = "COrvLandEmulator::sendToVessel - ";

    orv.readPendingInputDatagrams();
    EXPECT_EQ(log.count(forwarded), COrvLandEmulator::kReadBatch);
    EXPECT_TRUE(qrxtest::spinUntil([&] { return log.count(forwarded) == flood; }));
}

TEST(COrvLandEmulator, InputsGoToTheRemoteCommandTopic)
{
    qrxtest::LoopbackCloud cloud;
    COrvLandEmulator orv("SB1", &cloud.connector);
    ASSERT_TRUE(orv.openInputs(0, 0));
    QUdpSocket suite;
    for (const char* text : {"$VLORV,451,479,x", "$VLORV,24,x", "$VLORV,451,480,x"})
        suite.writeDatagram(text, QHostAddress::LocalHost, orv.inputPort(0));
    suite.writeDatagram("$VLORV,32", QHostAddress::LocalHost, orv.inputPort(1));

    const auto records = cloud.posted(2);
    ASSERT_EQ(records.size(), 2u);
    QStringList payloads;
    for (const auto& posted : records) {
        payloads << QString::fromUtf8(posted.payload);
        EXPECT_EQ(posted.messageType, "edgeTarvex_SB1.dat");
        EXPECT_EQ(posted.topic, "/V7/ORVBinary/ORV_REMOTE_CMD");
    }
    payloads.sort();
    EXPECT_EQ(payloads, QStringList({"$VLORV,32", "$VLORV,451,480,x"}));
}
