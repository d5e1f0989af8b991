#include "NimbaraConnector/CPuLandEmulator.h"

#include "tests/NimbaraConnector/LoopbackCloud.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

QCoreApplication& app() { return qrxtest::qtApp(); }

bool pumpUntil(const std::function<bool()>& condition, int ms = 10000)
{
    return qrxtest::spinUntil(condition, std::chrono::milliseconds(ms));
}

quint32 u32(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData() + offset));
}

quint16 u16(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(bytes.constData() + offset));
}

// A broadcast datagram of model 611, system id 3, command port `port` at offset 24.
QByteArray broadcast(quint16 port)
{
    QByteArray bytes = CPuLandEmulator::makeDatagram(611, 3, "#IBR", "broadcast text");
    qToLittleEndian(port, reinterpret_cast<uchar*>(bytes.data() + 24));
    return bytes;
}

// The emulator with its command server on a free port (found by the bounded search).
struct Emulator {
    CPuLandEmulator pu;
    explicit Emulator(CNimbaraConnector* connector = nullptr) : pu("PU1", connector)
    {
        app();
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        pu.setBroadcastBinary(broadcast(port));
    }
};

struct CommandClient {
    QTcpSocket socket;
    QByteArray received;
    explicit CommandClient(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(pumpUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; }));
    }
    bool receive(int bytes)
    {
        return pumpUntil([&] {
            received.append(socket.readAll());
            return received.size() >= bytes;
        });
    }
};

} // namespace

TEST(CPuLandEmulator, MakeDatagramLaysOutHeaderTextAndTrailer)
{
    const QByteArray d = CPuLandEmulator::makeDatagram(611, 3, "#P40", "abc");
    ASSERT_EQ(d.size(), 34);
    EXPECT_EQ(u32(d, 0), 34u);
    EXPECT_EQ(d.mid(4, 4), "#P40");
    EXPECT_EQ(d.at(8), 0);
    EXPECT_EQ(d.at(9), 3);
    EXPECT_EQ(u16(d, 10), 611);
    EXPECT_EQ(u32(d, 16) % 1000000, 0u);
    EXPECT_EQ(d.mid(20, 6), QByteArray(6, '\0'));
    EXPECT_EQ(d.mid(26, 4), QByteArray("abc\0", 4));
    EXPECT_EQ(u32(d, 30), 34u);
    EXPECT_EQ(CPuLandEmulator::makeDatagram(611, 3, "#P", "").mid(4, 4), "#PXX");
}

TEST(CPuLandEmulator, AgeTextByAgeAndFreshness)
{
    const struct {
        qint64 ms;
        bool fresh;
        const char* text;
    } cases[] = {
        {1999, false, "Now;G"},          {2000, false, "2 seconds;G"},
        {32001, false, "32 seconds;Y"},  {120000, false, "2 minutes;Y"},
        {120001, false, "2 minutes;R;Y"}, {120001, true, "2 minutes;G"},
        {7200000, false, "2 hours;R;Y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPuLandEmulator::ageText(c.ms, c.fresh).toStdString(), c.text) << c.ms;
}

TEST(CPuLandEmulator, CommandInThreePiecesGetsOneAcknowledgement)
{
    Emulator e;
    CommandClient client(e.pu.commandPort());
    ASSERT_TRUE(pumpUntil([&] { return e.pu.writeDatagram("x") == 1; }));
    client.receive(1);
    client.received.clear();

    QByteArray command(40, '\0');
    qToLittleEndian<quint32>(40, reinterpret_cast<uchar*>(command.data()));
    command.replace(4, 4, "#P01");
    qToLittleEndian<quint32>(40, reinterpret_cast<uchar*>(command.data() + 36));
    for (const QByteArray& piece : {command.left(3), command.mid(3, 20), command.mid(23)}) {
        client.socket.write(piece);
        client.socket.flush();
        app().processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_TRUE(client.receive(40));
    pumpUntil([] { return false; }, 200);
    client.received.append(client.socket.readAll());
    ASSERT_EQ(client.received.size(), 40);
    const QByteArray& ack = client.received;
    EXPECT_EQ(u32(ack, 0), 40u);
    EXPECT_EQ(ack.mid(4, 4), "#IAR");
    EXPECT_EQ(ack.at(8), 0);
    EXPECT_EQ(ack.at(9), 3);
    EXPECT_EQ(u16(ack, 10), 611);
    EXPECT_EQ(u32(ack, 20), 1u);
    EXPECT_EQ(ack.mid(24, 4), "#P01");
    EXPECT_EQ(ack.mid(28, 8), QByteArray(8, '\0'));
    EXPECT_EQ(u32(ack, 36), 40u);
}

TEST(CPuLandEmulator, TwoDatagramsInOneSegmentAreBothHandled)
{
    Emulator e;
    CommandClient client(e.pu.commandPort());
    const QByteArray one = CPuLandEmulator::makeDatagram(611, 3, "#P01", "a");
    const QByteArray two = CPuLandEmulator::makeDatagram(611, 3, "#P02", "b");
    client.socket.write(one + two);
    ASSERT_TRUE(client.receive(80));
    EXPECT_EQ(client.received.mid(24, 4), "#P01");
    EXPECT_EQ(client.received.mid(64, 4), "#P02");
}

TEST(CPuLandEmulator, LengthOutOfRangeClosesTheConnection)
{
    for (quint32 length : {0u, 7u, 0x50000u}) {
        SCOPED_TRACE(length);
        Emulator e;
        CommandClient client(e.pu.commandPort());
        QByteArray bad(8, '\0');
        qToLittleEndian(length, reinterpret_cast<uchar*>(bad.data()));
        client.socket.write(bad);
        EXPECT_TRUE(pumpUntil([&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }));
    }
}

TEST(CPuLandEmulator, P22IsAnsweredWithTheXmlDescription)
{
    Emulator e;
    e.pu.setXml("<UNIT><TOKEN><ID>a</ID><VALUE>1</VALUE></TOKEN></UNIT>");
    CommandClient client(e.pu.commandPort());
    client.socket.write(CPuLandEmulator::makeDatagram(611, 3, "#P22", ""));
    const QByteArray xml = e.pu.xmlDescription().toString(1).toUtf8();
    ASSERT_TRUE(client.receive(40 + 31 + xml.size()));
    const QByteArray p40 = client.received.mid(40);
    EXPECT_EQ(p40.mid(4, 4), "#P40");
    EXPECT_EQ(p40.mid(26, xml.size()), xml);
}

TEST(CPuLandEmulator, UpdateXmlMergesAndRefusesMalformedTokens)
{
    Emulator e;
    e.pu.setXml("<UNIT><TOKEN><ID>a</ID><VALUE>1</VALUE></TOKEN></UNIT>");
    e.pu.updateXml("<U><TOKEN><ID>A</ID><VALUE>2</VALUE></TOKEN></U>");
    e.pu.updateXml("<U><TOKEN><ID></ID><VALUE>3</VALUE></TOKEN></U>");
    QDomDocument doc = e.pu.xmlDescription();
    EXPECT_EQ(CDomDocument::findToken(doc, "a", QDomElement()).firstChildElement("VALUE").text(), "2");
    EXPECT_EQ(doc.elementsByTagName("TOKEN").count(), 1);
}

TEST(CPuLandEmulator, ServersListenOnLoopbackUnlessWidened)
{
    unsetenv("QRX_EMULATOR_LISTEN");
    {
        Emulator e;
        EXPECT_EQ(e.pu.listenAddress(), QHostAddress(QHostAddress::LocalHost));
        EXPECT_EQ(e.pu.telnetPort(), e.pu.commandPort() + 1300);
    }
    setenv("QRX_EMULATOR_LISTEN", "0.0.0.0", 1);
    {
        Emulator e;
        EXPECT_EQ(e.pu.listenAddress(), QHostAddress(QHostAddress::AnyIPv4));
    }
    unsetenv("QRX_EMULATOR_LISTEN");
}

using Cloud = qrxtest::LoopbackCloud;

TEST(CPuLandEmulator, P99TextGoesToTheHelmTopic)
{
    Cloud cloud;
    Emulator e(&cloud.connector);
    CommandClient client(e.pu.commandPort());
    client.socket.write(CPuLandEmulator::makeDatagram(611, 3, "#p99", "abc"));
    const auto posted = cloud.posted(1);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].messageType, "edgeCopyParams_PU1.dat");
    EXPECT_EQ(posted[0].payload, "abc");
    EXPECT_EQ(posted[0].vesselId, "V7");
    EXPECT_EQ(posted[0].topic, "/V7/ORVBinary/HELMC_REMOTE_CMD");
    EXPECT_TRUE(client.receive(40));
}

TEST(CPuLandEmulator, P99WithoutItsZeroByteStopsAtTheTrailer)
{
    Cloud cloud;
    Emulator e(&cloud.connector);
    QByteArray d = CPuLandEmulator::makeDatagram(611, 3, "#P99", "abcd");
    d[30] = 'e'; // the 0 byte overwritten: the text must end before the trailing size
    CommandClient client(e.pu.commandPort());
    client.socket.write(d);
    const auto posted = cloud.posted(1);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].payload, "abcde");
}

TEST(CPuLandEmulator, TelnetSessionIsUploaded)
{
    Cloud cloud;
    Emulator e(&cloud.connector);
    {
        QTcpSocket telnet;
        telnet.connectToHost(QHostAddress::LocalHost, e.pu.telnetPort());
        ASSERT_TRUE(cloud.posted(1).size() == 1u);
        telnet.write("status\r\n");
        ASSERT_EQ(cloud.posted(2).size(), 2u);
        telnet.disconnectFromHost();
    }
    const auto posted = cloud.posted(3);
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].payload, "$VLORV,820,PU1");
    EXPECT_EQ(posted[1].payload, "$VLORV,821,PU1,status\r\n");
    EXPECT_EQ(posted[2].payload, "$VLORV,819,PU1");
    EXPECT_EQ(posted[0].messageType, "edgeLandTelnet_PU1.dat");
    EXPECT_EQ(posted[0].topic, "");
}

TEST(CPuLandEmulator, PortInUseMovesToTheNextAndIsRecorded)
{
    app();
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    CPuLandEmulator pu("PU1", nullptr);
    pu.setBroadcastBinary(broadcast(taken.serverPort()));
    ASSERT_NE(pu.commandPort(), 0);
    EXPECT_GT(pu.commandPort(), taken.serverPort());
    EXPECT_LE(pu.commandPort(), taken.serverPort() + CPuLandEmulator::kPortAttempts);
    EXPECT_EQ(u16(pu.broadcastDatagram(), 24), pu.commandPort());
}

// The fixed ports of the unit: command 2012, telnet 3312 and the local datagram port 1999.
TEST(CPuLandEmulatorFixedPorts, PortZeroListensOn2012AndTicksTo1999)
{
    app();
    QUdpSocket local;
    ASSERT_TRUE(local.bind(QHostAddress::LocalHost, CPuLandEmulator::kLocalDatagramPort));
    CPuLandEmulator pu("PU1", nullptr);
    pu.setBroadcastBinary(broadcast(0));
    EXPECT_EQ(pu.commandPort(), 2012);
    EXPECT_EQ(pu.telnetPort(), 3312);
    EXPECT_EQ(u16(pu.broadcastDatagram(), 24), 2012);

    pu.onBroadcastTimeout();
    ASSERT_TRUE(pumpUntil([&] { return local.hasPendingDatagrams(); }));
    const QByteArray tick = local.receiveDatagram().data();
    EXPECT_EQ(tick.mid(4, 4), "#IBR");
    EXPECT_EQ(static_cast<uchar>(tick.at(24)), 0xDC);
    EXPECT_EQ(static_cast<uchar>(tick.at(25)), 0x07);
}

TEST(CPuLandEmulatorFixedPorts, IpuTickSendsAgeDatagramsAndForcedBroadcast)
{
    app();
    QUdpSocket local;
    ASSERT_TRUE(local.bind(QHostAddress::LocalHost, CPuLandEmulator::kLocalDatagramPort));
    CPuLandEmulator pu("PU1", nullptr);
    pu.setBroadcastBinary(broadcast(0));
    pu.setXml("<UNIT><TOKEN><ID>a</ID></TOKEN></UNIT>");
    pu.setIpuBinary("ipu bytes");
    ASSERT_TRUE(pumpUntil([&] { return local.hasPendingDatagrams(); }));
    EXPECT_EQ(local.receiveDatagram().data().mid(4, 4), "#FRC");

    pu.onBroadcastTimeout();
    QList<QByteArray> texts;
    ASSERT_TRUE(pumpUntil([&] {
        while (local.hasPendingDatagrams()) {
            const QByteArray d = local.receiveDatagram().data();
            if (d.mid(4, 4) == "#AGE")
                texts << d.mid(26, d.size() - 31);
        }
        return texts.size() >= 2;
    }));
    EXPECT_EQ(texts.at(0), "Status age=Now;G");
    EXPECT_EQ(texts.at(1), "FullXml age=Now;G");
}
