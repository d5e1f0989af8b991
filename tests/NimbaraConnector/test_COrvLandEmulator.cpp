#include "NimbaraConnector/COrvLandEmulator.h"

#include "tests/NimbaraConnector/LoopbackCloud.h"

#include <QUdpSocket>
#include <gtest/gtest.h>

TEST(COrvLandEmulator, ForwardsAllButTheBoardOnlyNumbers)
{
    const struct {
        const char* text;
        bool forwarded;
    } cases[] = {
        {"$VLORV,451,479,x", false}, {"$VLORV,451,480,x", true}, {"$VLORV,24,x", false},
        {"$VLORV,1,10,/d/l.vlall", false}, {"$VLORV,998", false}, {"$VLORV,32", true},
        {"$VLORV,470,a,b", true}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(COrvLandEmulator::isForwarded(c.text), c.forwarded) << c.text;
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
