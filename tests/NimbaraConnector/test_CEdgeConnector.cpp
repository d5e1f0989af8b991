#include "NimbaraConnector/CEdgeConnector.h"

#include "tests/NimbaraConnector/HttpTestServer.h"
#include "tests/NimbaraConnector/QtTestApp.h"
#include "tests/NimbaraConnector/UploadTestSupport.h"

#include <QCborMap>
#include <QCborValue>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        const std::size_t before = m_server.requestCount();
        ASSERT_TRUE(m_uploader.sendDataToNimbara("a.asvp", 0, "", "x"));
        ASSERT_TRUE(allFinished());
        ASSERT_EQ(results.size(), 1);
        EXPECT_FALSE(results.at(0).at(1).toBool());
        EXPECT_TRUE(m_uploader.hasError());
        EXPECT_GE(m_uploader.errorScore(), 1);

        EXPECT_FALSE(m_uploader.sendDataToNimbara("b.asvp", 0, "", "x"));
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

} // namespace
