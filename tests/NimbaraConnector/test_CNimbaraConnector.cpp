#include "NimbaraConnector/CNimbaraConnector.h"

#include "NimbaraConnector/CEdgeConnector.h"
#include "tests/NimbaraConnector/HttpTestServer.h"
#include "tests/NimbaraConnector/QtTestApp.h"
#include "tests/NimbaraConnector/UploadTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

using qrxtest::HttpTestServer;
using Answer = qrxtest::HttpTestServer::Answer;

// A connector with its uploader posting to a real HTTP server on loopback (URL path "p"),
// and a settings folder of its own (ProgramData) for gui.ini.
class NimbaraConnectorTest : public ::testing::Test
{
protected:
    NimbaraConnectorTest()
    {
        qrxtest::qtApp();
        CEdgeConnector::resetSharedState();
        ::setenv("ProgramData", m_dir.path().toLocal8Bit().constData(), 1);
        QDir().mkpath(settingsDir());
        auto* uploader = new CEdgeConnector;
        uploader->setHost(QHostAddress::LocalHost);
        uploader->setHostPort(m_server.port());
        uploader->setUrlPath("p");
        m_connector.setUploader(uploader);
        m_connector.setVesselId("V7");
    }
    ~NimbaraConnectorTest() override { ::unsetenv("ProgramData"); }

    QString settingsDir() const { return m_dir.path() + "/Norvane/orv/"; }
    QString folder(const QString& name) const
    {
        const QString path = m_dir.path() + "/" + name;
        QDir().mkpath(path);
        return path;
    }
    static void writeFile(const QString& path, const QByteArray& contents)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(contents), contents.size());
    }
    bool allFinished()
    {
        return qrxtest::spinUntil([&] { return m_connector.uploader()->pendingUploads() == 0; });
    }
    QStringList postedTypes()
    {
        QStringList types;
        for (const HttpTestServer::tagRequest& request : m_server.requests())
            types << qrxtest::decodePosted(request).messageType;
        return types;
    }

    QTemporaryDir m_dir;
    HttpTestServer m_server;
    CNimbaraConnector m_connector;
};

TEST_F(NimbaraConnectorTest, SendDataPostsTheGoldenRecord)
{
    ASSERT_TRUE(m_connector.sendData("edgeMainApp_SB1.dat", "V7", "hello"));
    ASSERT_TRUE(allFinished());
    ASSERT_EQ(m_server.requestCount(), 1u);
    const HttpTestServer::tagRequest request = m_server.requests().at(0);
    EXPECT_EQ(request.path, "/p");
    EXPECT_EQ(request.contentType, "application/json");
    const QByteArray golden = QByteArray::fromHex("a5") + "dData" + "h" + "aGVsbG8=" + "k" + "MessageType" +
                              "s" + "edgeMainApp_SB1.dat" + "h" + "MetaData" + QByteArray::fromHex("60") +
                              "j" + "SourcePath" + QByteArray::fromHex("60") + "h" + "VesselID" + "b" + "V7";
    ASSERT_EQ(golden.size(), 81);
    const qrxtest::tagPostedRecord posted = qrxtest::decodePosted(request);
    EXPECT_EQ(posted.record.toHex(), golden.toHex());
    EXPECT_EQ(posted.topic, "/ORVBinary/ORV_Status");
}

TEST_F(NimbaraConnectorTest, SendDataWithoutUploaderDoesNothing)
{
    m_connector.setUploader(nullptr);
    EXPECT_FALSE(m_connector.sendData("edgeMainApp_SB1.dat", "V7", "hello"));
    m_connector.transferFileDataInternal();
    EXPECT_EQ(m_server.requestCount(), 0u);
}

TEST_F(NimbaraConnectorTest, XyzArchiveIsPostedOnceThenRenamed)
{
    const QString xyz = folder("survey/XYZ");
    writeFile(xyz + "/a.b.7z", "archive");
    writeFile(xyz + "/old_sent.7z", "sent before");
    writeFile(xyz + "/notes.asvp", "not for this folder");
    m_connector.pathChanged(xyz);
    ASSERT_TRUE(allFinished());
    EXPECT_EQ(postedTypes(), QStringList{xyz + "/a.b.7z"});
    EXPECT_EQ(qrxtest::decodePosted(m_server.requests().at(0)).topic, "/ORVBinary/XYZ7z");
    EXPECT_FALSE(QFileInfo::exists(xyz + "/a.b.7z"));
    EXPECT_TRUE(QFileInfo::exists(xyz + "/a_sent.7z"));

    m_connector.pathChanged(xyz); // the renamed file is never sent again
    ASSERT_TRUE(allFinished());
    EXPECT_EQ(m_server.requestCount(), 1u);
}

TEST_F(NimbaraConnectorTest, FailedPostLeavesTheArchiveUnsentUntilItIsAccepted)
{
    const QString xyz = folder("XYZ");
    writeFile(xyz + "/line.7z", "archive");
    for (Answer answer : {Answer::ServerError, Answer::Close})
    {
        m_server.script({answer});
        m_connector.pathChanged(xyz);
        ASSERT_TRUE(allFinished());
        EXPECT_TRUE(QFileInfo::exists(xyz + "/line.7z"));
        EXPECT_FALSE(QFileInfo::exists(xyz + "/line_sent.7z"));
        m_connector.pathChanged(xyz); // latched: nothing goes out, nothing is renamed
        EXPECT_TRUE(QFileInfo::exists(xyz + "/line.7z"));
        m_connector.uploader()->resetHasError();
    }
    m_server.script({});
    m_connector.pathChanged(xyz); // offered again, though unchanged
    ASSERT_TRUE(allFinished());
    EXPECT_EQ(m_server.requestCount(), 3u);
    EXPECT_TRUE(QFileInfo::exists(xyz + "/line_sent.7z"));
}

TEST_F(NimbaraConnectorTest, RenameNeverReplacesAnExistingFile)
{
    const QString xyz = folder("XYZ");
    writeFile(xyz + "/line_sent.7z", "first");
    writeFile(xyz + "/line.x.7z", "second");
    m_connector.pathChanged(xyz);
    ASSERT_TRUE(allFinished());
    EXPECT_EQ(m_server.requestCount(), 1u);
    EXPECT_TRUE(QFileInfo::exists(xyz + "/line.x.7z"));
    QFile kept(xyz + "/line_sent.7z");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "first");
}

TEST_F(NimbaraConnectorTest, FolderFiltersAndResizedFiles)
{
    const QString tracks = folder("nav/Tracks");
    writeFile(tracks + "/day.shipstrack", "1");
    writeFile(tracks + "/day.asvp", "1");
    const QString profiles = folder("profiles");
    writeFile(profiles + "/cast.asvp", "1");
    writeFile(profiles + "/cast.7z", "1");
    m_connector.pathChanged(tracks);
    m_connector.pathChanged(profiles);
    ASSERT_TRUE(allFinished());
    QStringList types = postedTypes();
    types.sort();
    EXPECT_EQ(types, QStringList({tracks + "/day.shipstrack", profiles + "/cast.asvp"}));

    writeFile(profiles + "/cast.asvp", "longer"); // same name, new size: new
    m_connector.pathChanged(profiles);
    m_connector.pathChanged(tracks); // unchanged: nothing
    ASSERT_TRUE(allFinished());
    EXPECT_EQ(m_server.requestCount(), 3u);
    EXPECT_TRUE(QFileInfo::exists(profiles + "/cast.asvp")); // only archives are renamed
}

TEST_F(NimbaraConnectorTest, TileFilterKeepsMedianTerrainAndAddsGridCompanions)
{
    const QString grid = folder("grid");
    writeFile(grid + "/terrain/zMedian/a.tiff", "a");
    writeFile(grid + "/Terrain/zMean/b.tiff", "b");
    writeFile(grid + "/other/c.tiff", "c");
    writeFile(grid + "/GridIndex.properties", "index");
    writeFile(grid + "/orv_projv6.txt", "proj");
    m_connector.setWatchEntry(CNimbaraConnector::WATCH_SECOND, grid + "/other");

    const EdgeFileData tiles = m_connector.getAllFileData(grid, "*.tiff", false, true, 0);
    EXPECT_EQ(tiles.keys(), QStringList({grid + "/GridIndex.properties", grid + "/orv_projv6.txt",
                                         grid + "/other/c.tiff", grid + "/terrain/zMedian/a.tiff"}));
    EXPECT_EQ(tiles.value(grid + "/orv_projv6.txt"), "proj");

    const EdgeFileData all = m_connector.getAllFileData(grid, "*.tiff", false, false, 0);
    EXPECT_TRUE(all.contains(grid + "/Terrain/zMean/b.tiff"));
    EXPECT_TRUE(m_connector.getAllFileData("", "*.tiff", false, false, 0).isEmpty());

    // With an age limit only recent files count, and no companions come along.
    QFile old(grid + "/other/c.tiff");
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    old.close();
    const EdgeFileData recent = m_connector.getAllFileData(grid, "*.tiff", false, false, 10);
    EXPECT_EQ(recent.keys(), QStringList({grid + "/Terrain/zMean/b.tiff", grid + "/terrain/zMedian/a.tiff"}));
}

TEST_F(NimbaraConnectorTest, CollectionStopsAtTheFileThatPassesTheLimit)
{
    const QString grid = folder("big");
    const qint64 size = CNimbaraConnector::kCollectionLimit / 2 + 1;
    for (const char* name : {"1.tiff", "2.tiff", "3.tiff"})
    {
        QFile file(grid + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }
    const EdgeFileData data = m_connector.getAllFileData(grid, "*.tiff", false, false, 0);
    EXPECT_EQ(data.keys(), QStringList({grid + "/1.tiff", grid + "/2.tiff"}));
}

TEST_F(NimbaraConnectorTest, GuiIniDefaultsAreWrittenWhenAbsent)
{
    EXPECT_EQ(m_connector.getGEType(), 1);
    EXPECT_EQ(m_connector.getSendfileQuarantine(), 30);
    QSettings gui(settingsDir() + "gui.ini", QSettings::IniFormat);
    EXPECT_EQ(gui.value("RUNTIME/GRIDENGINE").toInt(), 1);
    EXPECT_EQ(gui.value("REMOTESETTINGS/SENDFILE_QUARANTINE_SEC").toInt(), 30);
    gui.setValue("REMOTESETTINGS/SENDFILE_QUARANTINE_SEC", 5);
    gui.setValue("RUNTIME/GRIDENGINE", 2);
    gui.sync();
    EXPECT_EQ(m_connector.getSendfileQuarantine(), 5);
    EXPECT_EQ(m_connector.getGEType(), 2);
}

TEST_F(NimbaraConnectorTest, TransferSendsAcceptedFilesOnceUntilTheyChangeBeyondTheQuarantine)
{
    const QString terrain = folder("grid/terrain");
    const QString second = folder("grid/products");
    writeFile(terrain + "/t.tiff", "tile");
    writeFile(second + "/p.txt", "product");
    m_connector.setWatchEntry(CNimbaraConnector::WATCH_TERRAIN, terrain);
    m_connector.transferFileDataInternal();
    ASSERT_TRUE(allFinished());
    ASSERT_EQ(postedTypes(), QStringList{terrain + "/t_0.tiff"});
    EXPECT_TRUE(m_connector.sentTable().contains(terrain + "/t.tiff"));

    // Both kinds now; the tile is in quarantine, the product is refused: not sent.
    m_connector.setWatchEntry(CNimbaraConnector::WATCH_SECOND, second);
    m_server.script({Answer::ServerError});
    m_connector.transferFileDataInternal();
    ASSERT_TRUE(allFinished());
    ASSERT_EQ(m_server.requestCount(), 2u);
    EXPECT_EQ(postedTypes().at(1), second + "/p.txt");
    EXPECT_FALSE(m_connector.sentTable().contains(second + "/p.txt"));

    m_connector.uploader()->resetHasError();
    m_connector.transferFileDataInternal(); // only the refused one again
    ASSERT_TRUE(allFinished());
    ASSERT_EQ(m_server.requestCount(), 3u);
    EXPECT_EQ(postedTypes().at(2), second + "/p.txt");
    EXPECT_TRUE(m_connector.sentTable().contains(second + "/p.txt"));

    QFile tile(terrain + "/t.tiff");
    ASSERT_TRUE(tile.open(QIODevice::ReadWrite));
    const QDateTime modified = QFileInfo(tile).lastModified();
    ASSERT_TRUE(tile.setFileTime(modified.addSecs(30), QFileDevice::FileModificationTime));
    m_connector.transferFileDataInternal(); // 30 s is within the quarantine
    ASSERT_TRUE(tile.setFileTime(modified.addSecs(31), QFileDevice::FileModificationTime));
    tile.close();
    m_connector.transferFileDataInternal();
    ASSERT_TRUE(allFinished());
    ASSERT_EQ(m_server.requestCount(), 4u);
    EXPECT_EQ(postedTypes().at(3), terrain + "/t_1.tiff");
}

TEST_F(NimbaraConnectorTest, BatchSendsOneFilePerTickAndStops)
{
    const QString dir = folder("batch");
    writeFile(dir + "/b.asvp", "b");
    writeFile(dir + "/a.asvp", "a");
    EXPECT_EQ(m_connector.queueBatch({dir + "/b.asvp", dir + "/a.asvp", dir + "/missing.asvp"}, 1), 2);
    EXPECT_TRUE(m_connector.batchTimerActive());
    ASSERT_TRUE(qrxtest::spinUntil([&] { return !m_connector.batchTimerActive(); }));
    ASSERT_TRUE(allFinished());
    EXPECT_EQ(m_connector.batchQueueSize(), 0);
    QStringList types = postedTypes();
    types.sort();
    EXPECT_EQ(types, QStringList({dir + "/a.asvp@1:2", dir + "/b.asvp@2:2"}));
}

} // namespace
