#include "NimbaraConnector/CEdgeConnector.h"

#include "NimbaraConnector/CLowDelaySockets.h"
#include "NimbaraConnector/EdgeLogText.h"
#include "tests/NimbaraConnector/HttpTestServer.h"
#include "tests/NimbaraConnector/QtTestApp.h"
#include "tests/NimbaraConnector/UploadTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtMessageCapture.h"

#include <QCborMap>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace
{

using qrxtest::HttpTestServer;
using Answer = qrxtest::HttpTestServer::Answer;

QByteArray cborText(const QByteArray& text)
{
    return QByteArray(1, static_cast<char>(0x60 + text.size())) + text;
}

TEST(MakeOrvData, DefiniteMapOfFiveTextsInOrder)
{
    const QByteArray expected = QByteArray::fromHex("a5") + cborText("Data") + cborText("aGVsbG8=") +
                                cborText("MessageType") + cborText("edgeMainApp_SB1.dat") +
                                cborText("MetaData") + cborText("") + cborText("SourcePath") + cborText("") +
                                cborText("VesselID") + cborText("V7");
    ASSERT_EQ(expected.size(), 81);
    EXPECT_EQ(makeOrvData("edgeMainApp_SB1.dat", "V7", "hello").toHex(), expected.toHex());
}

struct tagPathCase
{
    const char* name;
    const char* messageType;
    const char* sourcePath;
};

TEST(MakeOrvData, SourcePathOnlyForDriveOrDoubleSlashNames)
{
    const tagPathCase cases[] = {
        {"C:/data/x.asvp", "x.asvp", "C:/data"},
        {"C:\\data\\x.asvp", "C:\\data\\x.asvp", ""},
        {"//host/share/x.7z", "x.7z", "//host/share"},
        {"/data/x.asvp", "/data/x.asvp", ""},
        {"edgeMainApp_SB1.dat", "edgeMainApp_SB1.dat", ""},
    };
    for (const tagPathCase& c : cases)
    {
        const QCborMap map = QCborValue::fromCbor(makeOrvData(c.name, "", "")).toMap();
        EXPECT_EQ(map.value(QString("MessageType")).toString(), QString(c.messageType)) << c.name;
        EXPECT_EQ(map.value(QString("SourcePath")).toString(), QString(c.sourcePath)) << c.name;
    }
}

// The record as Qt's CBOR writer makes it, for comparison.
QByteArray qtRecord(const QString& type, const QString& vessel, const QByteArray& payload)
{
    QByteArray record;
    QCborStreamWriter writer(&record);
    writer.startMap(5);
    writer.append(QLatin1String("Data"));
    writer.append(QString::fromLatin1(payload.toBase64()));
    writer.append(QLatin1String("MessageType"));
    writer.append(type);
    writer.append(QLatin1String("MetaData"));
    writer.append(QLatin1String(""));
    writer.append(QLatin1String("SourcePath"));
    writer.append(QString());
    writer.append(QLatin1String("VesselID"));
    writer.append(vessel);
    writer.endMap();
    return record;
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

TEST(MakeOrvData, EqualsQtsWriterForEveryLengthForm)
{
    // Base64 lengths below 24, to 255, to 65535 and beyond: every head form of a text.
    for (int size : {0, 1, 17, 18, 100, 191, 192, 49151, 49152, 100000})
    {
        const QByteArray payload = randomBytes(size);
        const QString type = QString("n\u00e6me%1.asvp").arg(size);
        EXPECT_EQ(makeOrvData(type, "V\u00f87", payload).toHex(), qtRecord(type, "V\u00f87", payload).toHex())
            << size;
    }
}

TEST(MakeRequestBody, EqualsQtsJsonForAnyRecord)
{
    for (int size : {0, 1, 2, 3, 1000, 49152, 49153, 150000})
    {
        const QByteArray record = randomBytes(size);
        const QString topic = "/V\"7/ORVBinary/\"data\": \"\"";
        QJsonObject properties;
        properties.insert("Topic", topic);
        QJsonObject body;
        body.insert("data", QString::fromLatin1(record.toBase64()));
        body.insert("properties", properties);
        EXPECT_EQ(CEdgeConnector::makeRequestBody(record, topic), QJsonDocument(body).toJson(QJsonDocument::Indented))
            << size;
    }
}

TEST(MakeRequestBody, IndentedJsonWithBase64AndTopic)
{
    EXPECT_EQ(
        CEdgeConnector::makeRequestBody("\x01\x02", "/ORVBinary/asvp"),
        QByteArray(
            "{\n    \"data\": \"AQI=\",\n    \"properties\": {\n        \"Topic\": \"/ORVBinary/asvp\"\n"
            "    }\n}\n"));
}

TEST(ReportStatus, ScoreStepsBetweenZeroAndTenWithLevels)
{
    qrxtest::qtApp();
    CEdgeConnector::resetSharedState();
    CEdgeConnector uploader;
    QSignalSpy status(&uploader, &CEdgeConnector::edgeConnectorStatus);
    uploader.reportStatus(false, "boom");
    EXPECT_EQ(status.last().at(0).toString(),
              "Cartova Connector are experiencing some errors.\nLatest error.\nboom");
    EXPECT_EQ(status.last().at(1).toInt(), 2);
    for (int i = 0; i < 12; ++i)
        uploader.reportStatus(false, "");
    EXPECT_EQ(uploader.errorScore(), 10);
    EXPECT_EQ(status.last().at(1).toInt(), 3);
    EXPECT_TRUE(status.last().at(0).toString().endsWith("boom")); // an empty text keeps the latest
    for (int i = 0; i < 6; ++i)
        uploader.reportStatus(true, "");
    EXPECT_EQ(uploader.errorScore(), 4);
    EXPECT_EQ(status.last().at(1).toInt(), 2);
    for (int i = 0; i < 6; ++i)
        uploader.reportStatus(true, "");
    EXPECT_EQ(uploader.errorScore(), 0);
    EXPECT_EQ(status.last().at(0).toString(), "Connected and sending data to Cartova Connector.");
    EXPECT_EQ(status.last().at(1).toInt(), 1);
}

// An uploader posting to a real HTTP server on loopback with URL path "p".
class EdgeUploadTest : public ::testing::Test
{
protected:
    EdgeUploadTest()
    {
        qrxtest::qtApp();
        CEdgeConnector::resetSharedState();
        m_uploader.setHost(QHostAddress::LocalHost);
        m_uploader.setHostPort(m_server.port());
        m_uploader.setUrlPath("p");
    }

    bool allFinished()
    {
        return qrxtest::spinUntil([&] { return m_uploader.pendingUploads() == 0; });
    }

    qrxtest::tagPostedRecord posted(std::size_t i)
    {
        return qrxtest::decodePosted(m_server.requests().at(i));
    }

    HttpTestServer m_server;
    CEdgeConnector m_uploader;
};

TEST_F(EdgeUploadTest, PostsJsonToTheUrlPathAndReportsTheOutcome)
{
    QSignalSpy results(&m_uploader, &CEdgeConnector::edgeUploadResult);
    QSignalSpy finished(&m_uploader, &CEdgeConnector::edgeUploadFinished);
    QSignalSpy transfered(&m_uploader, &CEdgeConnector::edgeFileTransfered);
    EXPECT_EQ(m_uploader.url(), QString("http://127.0.0.1:%1/p").arg(m_server.port()));
    ASSERT_TRUE(m_uploader.sendDataToNimbara("C:/data/x.asvp", 0, "V7", "abc", 5));
    ASSERT_TRUE(allFinished());

    ASSERT_EQ(m_server.requestCount(), 1u);
    const HttpTestServer::tagRequest request = m_server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/p");
    EXPECT_EQ(request.contentType, "application/json");
    const qrxtest::tagPostedRecord record = posted(0);
    EXPECT_EQ(record.topic, "/ORVBinary/asvp");
    EXPECT_EQ(record.messageType, "x.asvp");
    EXPECT_EQ(record.sourcePath, "C:/data");
    EXPECT_EQ(record.vesselId, "V7");
    EXPECT_EQ(record.payload, "abc");

    ASSERT_EQ(transfered.size(), 1);
    EXPECT_EQ(transfered.at(0).at(1).toLongLong(), 8);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), "C:/data/x.asvp");
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results.at(0).at(1).toBool());
    EXPECT_FALSE(m_uploader.hasError());
}

TEST_F(EdgeUploadTest, BatchSuffixesCountToTheBatchSizeThenRestart)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_uploader.sendDataToNimbara(QString("f%1.asvp").arg(i), 3, "", "x"));
    EXPECT_EQ(CEdgeConnector::batchCounter(), 0);
    ASSERT_TRUE(m_uploader.sendDataToNimbara("g.asvp", 2, "", "x"));
    EXPECT_EQ(CEdgeConnector::batchCounter(), 1);
    ASSERT_TRUE(m_uploader.sendDataToNimbara("h.asvp", 0, "", "x")); // a single send resets the count
    EXPECT_EQ(CEdgeConnector::batchCounter(), 0);
    ASSERT_TRUE(allFinished());

    QStringList names;
    for (std::size_t i = 0; i < m_server.requestCount(); ++i)
        names << posted(i).messageType;
    names.sort();
    EXPECT_EQ(names, QStringList({"f0.asvp@1:3", "f1.asvp@2:3", "f2.asvp@3:3", "g.asvp@1:2", "h.asvp"}));
}

TEST_F(EdgeUploadTest, TerrainPartsCountInNameAndTopicAndWrapAfter512)
{
    QSignalSpy finished(&m_uploader, &CEdgeConnector::edgeUploadFinished);
    for (int i = 0; i < CEdgeConnector::kTerrainPartWrap + 1; ++i)
        ASSERT_TRUE(m_uploader.sendDataToNimbara("D:/grid/tile.tiff", 0, "", "t"));
    EXPECT_EQ(CEdgeConnector::terrainPartCounter(), 1);
    ASSERT_TRUE(allFinished());
    ASSERT_EQ(m_server.requestCount(), 513u);

    std::map<QString, int> byName; // uploads per record name
    for (std::size_t i = 0; i < m_server.requestCount(); ++i)
    {
        const qrxtest::tagPostedRecord record = posted(i);
        const QString part = record.messageType.mid(5).chopped(5); // "tile_<n>.tiff"
        EXPECT_EQ(record.topic, "/ORVBinary/Terrain/p" + part);
        ++byName[record.messageType];
    }
    EXPECT_EQ(byName.size(), 512u);
    EXPECT_EQ(byName["tile_0.tiff"], 2);
    EXPECT_EQ(byName["tile_1.tiff"], 1);
    EXPECT_EQ(byName["tile_511.tiff"], 1);
    EXPECT_EQ(byName.count("tile_512.tiff"), 0u);
    EXPECT_EQ(finished.size(), 513);
}

TEST_F(EdgeUploadTest, ServerErrorOrClosedConnectionLatchesUntilReset)
{
    for (Answer answer : {Answer::ServerError, Answer::Close})
    {
        SCOPED_TRACE(static_cast<int>(answer));
        m_server.script({answer});
        QSignalSpy results(&m_uploader, &CEdgeConnector::edgeUploadResult);
        QSignalSpy refusals(&m_uploader, &CEdgeConnector::edgeUploadRefused);
        const std::size_t before = m_server.requestCount();
        ASSERT_TRUE(m_uploader.sendDataToNimbara("a.asvp", 0, "", "x"));
        ASSERT_TRUE(allFinished());
        ASSERT_EQ(results.size(), 1);
        EXPECT_FALSE(results.at(0).at(1).toBool());
        EXPECT_TRUE(m_uploader.hasError());
        EXPECT_GE(m_uploader.errorScore(), 1);
        ASSERT_EQ(refusals.size(), 1);
        const QString failure = refusals.at(0).at(1).toString();
        EXPECT_FALSE(failure.isEmpty());

        // While latched, each refusal says why, with the failure that set the latch.
        EXPECT_FALSE(m_uploader.sendDataToNimbara("b.asvp", 0, "", "x"));
        ASSERT_EQ(refusals.size(), 2);
        EXPECT_EQ(refusals.at(1).at(0).toString(), "b.asvp");
        EXPECT_EQ(refusals.at(1).at(1).toString(),
                  "uploads are stopped after a failed upload (" + failure + ") until the error is reset");
        EXPECT_EQ(m_uploader.lastRefusal(), refusals.at(1).at(1).toString());
        EXPECT_FALSE(m_uploader.sendFileToNimbara("/nonexistent", "", {}));
        m_uploader.resetHasError();
        m_server.script({});
        ASSERT_TRUE(m_uploader.sendDataToNimbara("c.asvp", 0, "", "x"));
        ASSERT_TRUE(allFinished());
        EXPECT_EQ(m_server.requestCount(), before + 2);
        EXPECT_TRUE(results.at(1).at(1).toBool());
    }
}

TEST_F(EdgeUploadTest, KilledTrafficSucceedsWithoutSending)
{
    m_uploader.setKillNetworkTraffic(true);
    EXPECT_TRUE(m_uploader.getKillNetworkTraffic());
    EXPECT_TRUE(m_uploader.sendDataToNimbara("a.asvp", 0, "", "x"));
    EXPECT_TRUE(m_uploader.sendFileToNimbara("/nonexistent", "", {}));
    EXPECT_EQ(m_uploader.pendingUploads(), 0);
    m_uploader.setKillNetworkTraffic(false);
    ASSERT_TRUE(m_uploader.sendDataToNimbara("b.asvp", 0, "", "x"));
    ASSERT_TRUE(allFinished());
    ASSERT_EQ(m_server.requestCount(), 1u);
    EXPECT_EQ(posted(0).messageType, "b.asvp");
}

TEST_F(EdgeUploadTest, FileUploadReturnsTheResultAndHonoursTheSeek)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("line.asvp");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0123456789");
    file.close();

    EXPECT_TRUE(m_uploader.sendFileToNimbara(path, "V7", "ignored", 4));
    EXPECT_FALSE(m_uploader.sendFileToNimbara(path, "V7", {}, 10)); // nothing left to send
    EXPECT_FALSE(m_uploader.sendFileToNimbara(dir.filePath("missing.asvp"), "V7", {}));
    ASSERT_TRUE(allFinished());
    ASSERT_EQ(m_server.requestCount(), 1u);
    EXPECT_EQ(posted(0).payload, "456789");
    EXPECT_EQ(posted(0).messageType, path);
}

// Files that one record cannot carry, or that are no files: refused by their size and kind
// before a byte is read, with the reason; nothing goes out.
TEST_F(EdgeUploadTest, FilesAreRefusedByTheirSizeAndKindBeforeTheyAreRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString giant = dir.filePath("giant.asvp");
    ASSERT_TRUE(qrxtest::makeSparseFile(giant, qrxtest::kGiantFileBytes));
    const QString fifo = dir.filePath("pipe.asvp");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    struct tagCase
    {
        QString path;
        QString reason;
    } const cases[] = {
        {giant, "629145600 bytes, more than the 67108864 that one upload may carry"},
        {"/dev/zero", "not a regular file"},
        {fifo, "not a regular file"}, // not waited on for a writer
        {dir.path(), "not a regular file"},
        {dir.filePath("missing.asvp"), "No such file or directory"},
    };
    QSignalSpy refusals(&m_uploader, &CEdgeConnector::edgeUploadRefused);
    const long peakBefore = qrxtest::peakRssMiB();
    for (const tagCase& c : cases)
    {
        SCOPED_TRACE(c.path.toStdString());
        refusals.clear();
        EXPECT_FALSE(m_uploader.sendFileToNimbara(c.path, "V7", {}));
        ASSERT_EQ(refusals.size(), 1);
        EXPECT_EQ(refusals.at(0).at(0).toString(), c.path);
        EXPECT_EQ(refusals.at(0).at(1).toString(), c.reason);
    }
    EXPECT_LT(qrxtest::peakRssMiB() - peakBefore, 200);

    // A record whose payload and name pass the limit is refused as well.
    refusals.clear();
    const QByteArray payload(static_cast<int>(CEdgeConnector::kMaxRecordBytes - 5), 'p');
    EXPECT_FALSE(m_uploader.sendDataToNimbara("a.asvp", 0, "V7", payload));
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals.at(0).at(1).toString(),
              "67108865 bytes of payload and name, more than the 67108864 that one upload may carry");
    EXPECT_EQ(m_server.requestCount(), 0u);
    EXPECT_FALSE(m_uploader.hasError());
}

// A gateway that never answers: the request is refused once its time is up, the error latch is
// set, and an answer that comes late changes nothing.
TEST_F(EdgeUploadTest, AnUnansweredRequestTimesOutAsARefusal)
{
    m_uploader.setUploadTimeout(1000);
    m_server.script({Answer::Hang});
    QSignalSpy results(&m_uploader, &CEdgeConnector::edgeUploadResult);
    QSignalSpy refusals(&m_uploader, &CEdgeConnector::edgeUploadRefused);
    ASSERT_TRUE(m_uploader.sendDataToNimbara("edgeMainApp_SB1.dat", 0, "V7", "alert"));
    ASSERT_TRUE(allFinished());
    EXPECT_EQ(m_server.hungCount(), 1u); // it reached the gateway, which kept it
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results.at(0).at(1).toBool());
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals.at(0).at(0).toString(), "edgeMainApp_SB1.dat");
    EXPECT_EQ(refusals.at(0).at(1).toString(), "no answer within 1 s");
    EXPECT_TRUE(m_uploader.hasError());

    m_server.releaseHung(Answer::Ok); // too late
    m_uploader.resetHasError();
    ASSERT_TRUE(m_uploader.sendDataToNimbara("edgeMainApp_SB1.dat", 0, "V7", "next"));
    ASSERT_TRUE(allFinished());
    ASSERT_EQ(results.size(), 2);
    EXPECT_TRUE(results.at(1).at(1).toBool());
    EXPECT_EQ(refusals.size(), 1);
}

// A gateway that drops the connection after the request: it is refused with its reason, and
// not posted again behind the caller's back (which would duplicate it).
TEST_F(EdgeUploadTest, ADroppedRequestIsRefusedAndNotPostedAgain)
{
    m_server.script({Answer::Drop});
    QSignalSpy results(&m_uploader, &CEdgeConnector::edgeUploadResult);
    QSignalSpy refusals(&m_uploader, &CEdgeConnector::edgeUploadRefused);
    ASSERT_TRUE(m_uploader.sendDataToNimbara("line.7z", 0, "V7", "archive"));
    ASSERT_TRUE(allFinished());
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results.at(0).at(1).toBool());
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals.at(0).at(1).toString(), "the gateway closed the connection before it answered");
    QCoreApplication::processEvents();
    EXPECT_EQ(m_server.requestCount(), 1u);
}

// At most kMaxInFlight requests are out; more wait, up to kMaxWaiting; past that, uploads are
// dropped, counted and reported once a second. When the latch sets, the waiting are refused.
TEST_F(EdgeUploadTest, UploadsPastTheBoundsAreDroppedAndCountedOnceASecond)
{
    LogCapture log("EdgeConnector");
    m_uploader.setUploadTimeout(2000);
    m_server.script(std::vector<Answer>(CEdgeConnector::kMaxInFlight, Answer::Hang));
    QSignalSpy results(&m_uploader, &CEdgeConnector::edgeUploadResult);
    QSignalSpy refusals(&m_uploader, &CEdgeConnector::edgeUploadRefused);
    const int taken = CEdgeConnector::kMaxInFlight + CEdgeConnector::kMaxWaiting;
    for (int i = 0; i < taken; ++i)
        ASSERT_TRUE(m_uploader.sendDataToNimbara("edgeMainApp_SB1.dat", 0, "V7", "alert")) << i;
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(m_uploader.sendDataToNimbara("edgeMainApp_SB1.dat", 0, "V7", "alert"));
    EXPECT_EQ(m_uploader.pendingUploads(), taken);
    EXPECT_EQ(m_uploader.droppedUploads(), 50u);
    EXPECT_TRUE(refusals.isEmpty()); // drops are counted, not reported one by one
    EXPECT_EQ(log.count("Upload queue full"), 1) << log.all();
    EXPECT_TRUE(log.contains(" uploads dropped")) << log.all();

    ASSERT_TRUE(qrxtest::spinUntil([&] { return m_server.hungCount() == CEdgeConnector::kMaxInFlight; }));
    EXPECT_EQ(m_server.requestCount(), static_cast<std::size_t>(CEdgeConnector::kMaxInFlight));
    ASSERT_TRUE(allFinished()); // the six time out; the latch refuses the rest
    EXPECT_EQ(results.size(), taken);
    EXPECT_EQ(refusals.size(), taken);
    EXPECT_EQ(m_server.requestCount(), static_cast<std::size_t>(CEdgeConnector::kMaxInFlight));
    EXPECT_TRUE(log.contains(std::to_string(CEdgeConnector::kMaxWaiting) + " waiting uploads refused: uploads are stopped"))
        << log.all();
}

// Long names and control characters in log lines: cut to their ends with the length between,
// escaped, in every line of the uploader and of the Qt log.
TEST_F(EdgeUploadTest, LogLinesCutLongNamesAndEscapeControls)
{
    EXPECT_EQ(logName("a\nb\rc\x01"), "a\\nb\\rc\\x01");
    EXPECT_EQ(logRawName("bad\xff.7z"), "bad\\xff.7z");
    const QString shortName(kLogNameChars, 'n');
    EXPECT_EQ(logName(shortName), shortName);

    LogCapture log("EdgeConnector");
    qrxtest::QtMessageCapture qtLog;
    const QString name = QString(1 << 20, 'x') + "\nforged line";
    ASSERT_TRUE(m_uploader.sendDataToNimbara(name, 2, "V7", "x"));
    ASSERT_TRUE(allFinished());
    ASSERT_EQ(m_server.requestCount(), 1u);
    EXPECT_EQ(posted(0).messageType, name + "@1:2"); // the record keeps the whole name
    std::vector<std::string> lines = log.messages();
    const std::vector<std::string> qtLines = qtLog.messages();
    lines.insert(lines.end(), qtLines.begin(), qtLines.end());
    int naming = 0;
    for (const std::string& line : lines)
    {
        EXPECT_LT(line.size(), 600u) << line.substr(0, 200);
        EXPECT_EQ(line.find('\n'), std::string::npos) << line.substr(0, 200);
        naming += line.find(" in all)...") != std::string::npos ? 1 : 0;
    }
    EXPECT_GE(naming, 2) << log.all() << qtLog.all(); // "Sending ..." and the progress line
}

// TCP_NODELAY goes on the sockets connected to the gateway, and on no other.
TEST_F(EdgeUploadTest, LowDelayGoesOnlyOnSocketsToTheGateway)
{
    qrxtest::HttpTestServer other;
    QTcpSocket toGateway;
    QTcpSocket toOther;
    toGateway.connectToHost(QHostAddress::LocalHost, m_server.port());
    toOther.connectToHost(QHostAddress::LocalHost, other.port());
    ASSERT_TRUE(toGateway.waitForConnected(5000));
    ASSERT_TRUE(toOther.waitForConnected(5000));
    const auto noDelay = [](const QTcpSocket& socket)
    {
        int value = 0;
        socklen_t length = sizeof value;
        ::getsockopt(static_cast<int>(socket.socketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &value, &length);
        return value != 0;
    };
    EXPECT_FALSE(noDelay(toGateway));
    EXPECT_EQ(CLowDelaySockets::apply(QHostAddress::LocalHost, m_server.port()), 1);
    EXPECT_TRUE(noDelay(toGateway));
    EXPECT_FALSE(noDelay(toOther));
    EXPECT_EQ(CLowDelaySockets::apply(QHostAddress::LocalHost, m_server.port()), 0); // set already
}

} // namespace
