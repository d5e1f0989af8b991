#include "NimbaraConnector/CPuLandEmulator.h"

#include "tests/NimbaraConnector/LoopbackCloud.h"
#include "tests/support/QtMessageCapture.h"
#include "tests/support/ScopedEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// The datagrams before the bad length are answered before the connection closes.
TEST(CPuLandEmulator, GarbageAfterADatagramClosesOnlyAfterItsAcknowledgement)
{
    Emulator e;
    CommandClient client(e.pu.commandPort());
    QByteArray garbage(8, '\xff');
    client.socket.write(CPuLandEmulator::makeDatagram(611, 3, "#P01", "a") + garbage);
    ASSERT_TRUE(client.receive(40));
    EXPECT_EQ(client.received.mid(4, 4), "#IAR");
    EXPECT_EQ(client.received.mid(24, 4), "#P01");
    EXPECT_TRUE(pumpUntil([&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }));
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

// A description and an update each go to the connected command clients as "#P40" with their
// own text; a refused one goes nowhere, and is reported with its reason and position.
TEST(CPuLandEmulator, XmlAndUpdateGoToCommandClientsAndRefusalsAreReported)
{
    Emulator e;
    CommandClient client(e.pu.commandPort());
    ASSERT_TRUE(pumpUntil([&] { return e.pu.writeDatagram("x") == 1; }));
    ASSERT_TRUE(client.receive(1));
    QSignalSpy refusals(&e.pu, &CPuLandEmulator::xmlRefused);
    const QString description = "<UNIT><TOKEN><ID>a</ID><VALUE>1</VALUE></TOKEN></UNIT>";
    const QString update = "<U><TOKEN><ID>A</ID><VALUE>2</VALUE></TOKEN></U>";
    const struct {
        bool full;
        QString text;
        bool taken;
    } steps[] = {
        {true, description, true},
        {false, update, true},
        {false, "<U>\n<TOKEN><ID></ID><VALUE>3</VALUE></TOKEN></U>", false},
        {true, "<UNIT><TOKEN>", false},
    };
    QByteArray expected("x");
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text.toStdString());
        const int refusedBefore = refusals.count();
        if (step.full)
            e.pu.setXml(step.text);
        else
            e.pu.updateXml(step.text);
        EXPECT_EQ(refusals.count(), refusedBefore + (step.taken ? 0 : 1));
        if (step.taken)
            expected += CPuLandEmulator::makeDatagram(611, 3, "#P40", step.text).mid(20);
    }
    // A marker ends what the client gets; the clocks differ, so each "#P40" is compared from
    // offset 20 on.
    e.pu.writeDatagram("END");
    ASSERT_TRUE(pumpUntil([&] {
        client.received.append(client.socket.readAll());
        return client.received.endsWith("END");
    }));
    const QByteArray first = client.received.mid(1, 31 + description.size());
    const QByteArray second = client.received.mid(1 + first.size(), 31 + update.size());
    EXPECT_EQ(first.mid(4, 4), "#P40");
    EXPECT_EQ(second.mid(4, 4), "#P40");
    EXPECT_EQ("x" + first.mid(20) + second.mid(20) + "END", expected + "END");
    EXPECT_EQ(client.received.size(), 1 + first.size() + second.size() + 3);

    ASSERT_EQ(refusals.count(), 2);
    EXPECT_EQ(refusals.at(0).at(0).toString(), "updateXml");
    EXPECT_EQ(refusals.at(0).at(1).toString(), "token in xml has no ID");
    EXPECT_EQ(refusals.at(0).at(2).toInt(), 2);
    EXPECT_EQ(refusals.at(1).at(0).toString(), "setXml");
    EXPECT_FALSE(refusals.at(1).at(1).toString().isEmpty());
    EXPECT_EQ(refusals.at(1).at(2).toInt(), 1);
    QDomDocument doc = e.pu.xmlDescription();
    EXPECT_EQ(CDomDocument::findToken(doc, "a", QDomElement()).firstChildElement("VALUE").text(), "2");
    EXPECT_EQ(doc.elementsByTagName("TOKEN").count(), 1);
}

// A description nested past the bound is refused and the next "#P22" is still answered.
TEST(CPuLandEmulator, DeeplyNestedXmlIsRefusedAndP22StillAnswered)
{
    Emulator e;
    e.pu.setXml("<UNIT><TOKEN><ID>a</ID></TOKEN></UNIT>");
    for (const int depth : {10000, 100000}) {
        const QString deep = QString("<a>").repeated(depth) + QString("</a>").repeated(depth);
        e.pu.setXml(deep);
        e.pu.updateXml(deep);
    }
    CommandClient client(e.pu.commandPort());
    client.socket.write(CPuLandEmulator::makeDatagram(611, 3, "#P22", ""));
    const QByteArray xml = e.pu.xmlDescription().toString(1).toUtf8();
    EXPECT_TRUE(xml.contains("<ID>a</ID>"));
    ASSERT_TRUE(client.receive(40 + 31 + xml.size()));
    EXPECT_EQ(client.received.mid(40 + 26, xml.size()), xml);
}

namespace {

// A client socket that is never read, with a small receive buffer: what is sent to it stays
// with the sender once the kernel buffers are full.
int silentClient(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

const std::string kDropped = "bytes; client dropped";

} // namespace

// A client that does not read is dropped once its unsent bytes would pass the backlog limit;
// a client that reads gets every byte. For command and telnet clients alike.
TEST(CPuLandEmulator, ClientThatNeverReadsIsDroppedAtTheBacklogLimit)
{
    const qint64 limit = 1024 * 1024;
    qrxtest::ScopedEnv backlog("QRX_TCP_CLIENT_BACKLOG", std::to_string(limit));
    const QByteArray chunk(256 * 1024, 'x');
    const int writes = 64; // 16 MiB: more than the kernel buffers of the silent client
    for (const bool telnet : {false, true}) {
        SCOPED_TRACE(telnet ? "telnet" : "command");
        qrxtest::QtMessageCapture log;
        Emulator e;
        const quint16 port = telnet ? e.pu.telnetPort() : e.pu.commandPort();
        const int silent = silentClient(port);
        ASSERT_GE(silent, 0);
        QTcpSocket reader;
        reader.connectToHost(QHostAddress::LocalHost, port);
        const std::string accepted = telnet ? "::newTelnetConnection - " : "::newTcpConnection - ";
        ASSERT_TRUE(pumpUntil([&] { return log.count(accepted) == 2; }));

        qint64 received = 0;
        for (int i = 1; i <= writes; ++i) {
            if (telnet)
                e.pu.updateTelnet(chunk);
            else
                e.pu.writeDatagram(chunk);
            ASSERT_TRUE(pumpUntil([&] {
                received += reader.readAll().size();
                return received >= i * qint64(chunk.size());
            }));
        }
        EXPECT_EQ(received, writes * qint64(chunk.size()));
        EXPECT_EQ(log.count("client backlog limit is " + std::to_string(limit) + " " + kDropped), 1) << log.all();
        ::close(silent);
    }
}

// Forty "#P22" in one segment from a client that does not read: the answers drop it part way,
// its other datagrams are not answered, and the emulator goes on serving.
TEST(CPuLandEmulator, ClientDroppedWhileItsDatagramsAreAnswered)
{
    qrxtest::ScopedEnv backlog("QRX_TCP_CLIENT_BACKLOG", "1048576");
    qrxtest::QtMessageCapture log;
    Emulator e;
    e.pu.setXml("<UNIT><TOKEN><ID>a</ID><V>" + QString(256 * 1024, 'x') + "</V></TOKEN></UNIT>");
    const int silent = silentClient(e.pu.commandPort());
    ASSERT_GE(silent, 0);
    QByteArray requests;
    for (int i = 0; i < 40; ++i)
        requests += CPuLandEmulator::makeDatagram(611, 3, "#P22", "");
    ASSERT_EQ(::send(silent, requests.constData(), static_cast<size_t>(requests.size()), 0), requests.size());
    ASSERT_TRUE(pumpUntil([&] { return log.count(kDropped) == 1; })) << log.all();
    EXPECT_LT(log.count("CPuLandEmulator::processTheDatagram - INPUT PU1 #P22"), 40);

    CommandClient client(e.pu.commandPort());
    client.socket.write(CPuLandEmulator::makeDatagram(611, 3, "#P22", ""));
    EXPECT_TRUE(client.receive(40 + 31 + 256 * 1024));
    ::close(silent);
}

// The servers stay on loopback unless QRX_EMULATOR_LISTEN widens them; telnet sits 1300 above
// the command port.
TEST(CPuLandEmulator, ServersListenOnLoopbackUnlessWidened)
{
    {
        qrxtest::ScopedEnv listen("QRX_EMULATOR_LISTEN", nullptr);
        Emulator e;
        EXPECT_EQ(e.pu.listenAddress(), QHostAddress(QHostAddress::LocalHost));
        EXPECT_EQ(e.pu.telnetPort(), e.pu.commandPort() + 1300);
    }
    {
        qrxtest::ScopedEnv listen("QRX_EMULATOR_LISTEN", "0.0.0.0");
        Emulator e;
        EXPECT_EQ(e.pu.listenAddress(), QHostAddress(QHostAddress::AnyIPv4));
    }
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

    pu.updateXml("<U><TOKEN><ID>a</ID><V>1</V></TOKEN></U>");
    pu.onBroadcastTimeout();
    QList<QByteArray> texts;
    ASSERT_TRUE(pumpUntil([&] {
        while (local.hasPendingDatagrams()) {
            const QByteArray d = local.receiveDatagram().data();
            if (d.mid(4, 4) == "#AGE")
                texts << d.mid(26, d.size() - 31);
        }
        return texts.size() >= 3;
    }));
    EXPECT_EQ(texts, QList<QByteArray>({"Status age=Now;G", "FullXml age=Now;G", " Xml update age=Now;G"}));
}

namespace {

// The local address of this process's UDP socket on the port, as the kernel lists it
// ("0100007F" for 127.0.0.1; an IPv6 socket gives its 32 hex digits); empty when there is none.
std::string udpLocalAddress(quint16 port)
{
    char portText[8];
    std::snprintf(portText, sizeof portText, ":%04X", port);
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 1 && fields.at(1).endsWith(portText))
                return fields.at(1).left(fields.at(1).size() - 5).toStdString();
        }
    }
    return std::string();
}

} // namespace

// The broadcast sender is bound to the listen address: loopback, or what QRX_EMULATOR_LISTEN names.
TEST(CPuLandEmulatorFixedPorts, BroadcastSenderIsBoundToTheListenAddress)
{
    app();
    QUdpSocket local;
    ASSERT_TRUE(local.bind(QHostAddress::LocalHost, CPuLandEmulator::kLocalDatagramPort));
    const struct {
        const char* listen;
        const char* bound;
    } cases[] = {{nullptr, "0100007F"}, {"0.0.0.0", "00000000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        qrxtest::ScopedEnv listen("QRX_EMULATOR_LISTEN", c.listen);
        Emulator e;
        e.pu.onBroadcastTimeout();
        ASSERT_TRUE(pumpUntil([&] { return local.hasPendingDatagrams(); }));
        const QNetworkDatagram tick = local.receiveDatagram();
        EXPECT_EQ(udpLocalAddress(static_cast<quint16>(tick.senderPort())), c.bound);
    }
}
