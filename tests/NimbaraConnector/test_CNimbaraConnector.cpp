#include "NimbaraConnector/CNimbaraConnector.h"

#include "NimbaraConnector/CEdgeConnector.h"
#include "tests/NimbaraConnector/HttpTestServer.h"
#include "tests/NimbaraConnector/QtTestApp.h"
#include "tests/NimbaraConnector/UploadTestSupport.h"
#include "tests/support/LogCapture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace
{

using qrxtest::HttpTestServer;
using Answer = qrxtest::HttpTestServer::Answer;

// File permissions hold for this thread while it lives, even for root: the capabilities that
// override them leave the thread's effective set (and come back at the end).
class ScopedFilePermissions
{
public:
    ScopedFilePermissions()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        ::syscall(SYS_capget, &m_header, m_saved);
        __user_cap_data_struct dropped[2] = {m_saved[0], m_saved[1]};
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &m_header, dropped);
    }
    ~ScopedFilePermissions() { ::syscall(SYS_capset, &m_header, m_saved); }
    ScopedFilePermissions(const ScopedFilePermissions&) = delete;
    ScopedFilePermissions& operator=(const ScopedFilePermissions&) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
};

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
    static QByteArray contentsOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // What was posted for a path, in order.
    QList<QByteArray> payloadsOf(const QString& path)
    {
        QList<QByteArray> payloads;
        for (const HttpTestServer::tagRequest& request : m_server.requests())
        {
            const qrxtest::tagPostedRecord posted = qrxtest::decodePosted(request);
            if (posted.messageType == path)
                payloads << posted.payload;
        }
        return payloads;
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

// A taken "_sent" name: the archive gets the first free "<base>_<n>_sent.7z", nothing is
// replaced, the rename is logged, and the renamed archive is not sent again.
TEST_F(NimbaraConnectorTest, ATakenSentNameGivesAFreeOneAndReplacesNothing)
{
    struct tagCase
    {
        const char* folder;
        std::vector<std::pair<const char*, const char*>> there; // name, contents
        const char* archive;
        const char* renamed;
    } const cases[] = {
        {"XYZ1", {{"a_sent.7z", "a.b sent"}}, "a.c.7z", "a_2_sent.7z"},
        {"XYZ2", {{"pre_sent.7z", "first"}, {"pre_2_sent.7z", "second"}}, "pre.7z", "pre_3_sent.7z"},
    };
    for (const tagCase& c : cases)
    {
        SCOPED_TRACE(c.archive);
        LogCapture log("NimbaraConnector");
        const QString xyz = folder(c.folder);
        for (const auto& [name, contents] : c.there)
            writeFile(xyz + "/" + name, contents);
        writeFile(xyz + "/" + c.archive, "new archive");
        const std::size_t before = m_server.requestCount();
        m_connector.pathChanged(xyz);
        ASSERT_TRUE(allFinished());
        EXPECT_EQ(m_server.requestCount(), before + 1);
        EXPECT_FALSE(QFileInfo::exists(xyz + "/" + c.archive));
        EXPECT_EQ(contentsOf(xyz + "/" + c.renamed), "new archive");
        for (const auto& [name, contents] : c.there)
            EXPECT_EQ(contentsOf(xyz + "/" + name), contents);
        EXPECT_EQ(log.count("is taken"), 1) << log.all();

        m_connector.pathChanged(xyz);
        ASSERT_TRUE(allFinished());
        EXPECT_EQ(m_server.requestCount(), before + 1);
    }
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

// Files too large for one record, and what is no file: refused by size and kind before they are
// read, in a watched folder, a batch and a collection alike; the others still go.
TEST_F(NimbaraConnectorTest, GiantAndSpecialFilesAreRefusedBeforeTheyAreRead)
{
    QSignalSpy refusals(&m_connector, &CNimbaraConnector::uploadRefused);
    const QString tooLarge = "629145600 bytes, more than the 67108864 that one upload may carry";
    const long peakBefore = qrxtest::peakRssMiB();

    const QString profiles = folder("profiles");
    ASSERT_TRUE(qrxtest::makeSparseFile(profiles + "/giant.asvp", qrxtest::kGiantFileBytes));
    writeFile(profiles + "/cast.asvp", "cast");
    m_connector.pathChanged(profiles);
    ASSERT_TRUE(allFinished());
    EXPECT_EQ(postedTypes(), QStringList{profiles + "/cast.asvp"});
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals.at(0).at(0).toString(), profiles + "/giant.asvp");
    EXPECT_EQ(refusals.at(0).at(1).toString(), tooLarge);

    refusals.clear();
    EXPECT_EQ(m_connector.queueBatch({"/dev/zero", profiles + "/giant.asvp", profiles + "/cast.asvp"}, 1), 1);
    ASSERT_EQ(refusals.size(), 2);
    EXPECT_EQ(refusals.at(0).at(1).toString(), "not a regular file");
    EXPECT_EQ(refusals.at(1).at(1).toString(), tooLarge);
    ASSERT_TRUE(qrxtest::spinUntil([&] { return !m_connector.batchTimerActive(); }));

    refusals.clear();
    const QString terrain = folder("grid/terrain");
    ASSERT_TRUE(qrxtest::makeSparseFile(terrain + "/giant.tiff", qrxtest::kGiantFileBytes));
    writeFile(terrain + "/t.tiff", "tile");
    m_connector.setWatchEntry(CNimbaraConnector::WATCH_TERRAIN, terrain);
    m_connector.transferFileDataInternal();
    ASSERT_TRUE(allFinished());
    EXPECT_TRUE(postedTypes().contains(terrain + "/t_0.tiff"));
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals.at(0).at(1).toString(), tooLarge);
    EXPECT_LT(qrxtest::peakRssMiB() - peakBefore, 200);

    // The batch queue holds at most kMaxBatchBytes of contents.
    refusals.clear();
    m_connector.uploader()->setKillNetworkTraffic(true);
    const qint64 half = CNimbaraConnector::kMaxBatchBytes / 2 + 1;
    ASSERT_TRUE(qrxtest::makeSparseFile(profiles + "/one.bin", half));
    ASSERT_TRUE(qrxtest::makeSparseFile(profiles + "/two.bin", half));
    EXPECT_EQ(m_connector.queueBatch({profiles + "/one.bin", profiles + "/two.bin"}, 1), 1);
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals.at(0).at(1).toString(),
              "25600001 bytes, more than the batch queue has room for (25599999 of 51200000 bytes)");
    ASSERT_TRUE(qrxtest::spinUntil([&] { return !m_connector.batchTimerActive(); }));
}

// Marking sent needs what was accepted to be what the file holds: a file replaced, appended to
// or rewritten while its upload was out is not renamed, and goes up again in its final form
// once it holds still.
TEST_F(NimbaraConnectorTest, AFileThatChangesDuringItsUploadGoesUpAgainInItsFinalForm)
{
    struct tagCase
    {
        const char* folder;
        std::function<void(const QString& path)> change;
        QByteArray final;
    } const cases[] = {
        {"XYZ-replaced",
         [&](const QString& path)
         {
             writeFile(path + ".part", "a larger second version");
             ASSERT_TRUE(::rename((path + ".part").toLocal8Bit().constData(), path.toLocal8Bit().constData()) == 0);
             m_connector.pathChanged(QFileInfo(path).path()); // the watcher sees the new entry
         },
         "a larger second version"},
        {"XYZ-appended",
         [&](const QString& path)
         {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write(" and the rest written after");
         },
         "first version and the rest written after"},
        {"XYZ-rewritten",
         [&](const QString& path)
         {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.write("FIRST");
             ASSERT_TRUE(file.setFileTime(QFileInfo(file).lastModified().addSecs(1),
                                          QFileDevice::FileModificationTime));
         },
         "FIRST version"},
    };
    for (const tagCase& c : cases)
    {
        SCOPED_TRACE(c.folder);
        const QString xyz = folder(c.folder);
        const QString path = xyz + "/line.7z";
        writeFile(path, "first version");
        m_server.script({Answer::Hang});
        m_connector.pathChanged(xyz);
        ASSERT_TRUE(qrxtest::spinUntil([&] { return m_server.hungCount() == 1; }));
        c.change(path);
        m_server.releaseHung(Answer::Ok);
        ASSERT_TRUE(qrxtest::spinUntil([&] { return m_connector.settlingFiles() == 1; }));
        EXPECT_TRUE(QFileInfo::exists(path)); // accepted, but not what the file holds

        ASSERT_TRUE(qrxtest::spinUntil([&] { return QFileInfo::exists(xyz + "/line_sent.7z"); }));
        ASSERT_TRUE(allFinished());
        EXPECT_EQ(payloadsOf(path), QList<QByteArray>({"first version", c.final}));
        EXPECT_EQ(contentsOf(xyz + "/line_sent.7z"), c.final);
        EXPECT_EQ(m_connector.settlingFiles(), 0);
    }
}

// The other side: a file that changed during an upload that is then refused is offered again,
// and goes up in its final form once the error is reset.
TEST_F(NimbaraConnectorTest, AChangedFileWhoseUploadIsRefusedIsOfferedAgain)
{
    const QString xyz = folder("XYZ");
    const QString path = xyz + "/line.7z";
    writeFile(path, "first");
    m_server.script({Answer::Hang});
    m_connector.pathChanged(xyz);
    ASSERT_TRUE(qrxtest::spinUntil([&] { return m_server.hungCount() == 1; }));
    writeFile(xyz + "/line.part", "second, larger");
    ASSERT_EQ(::rename((xyz + "/line.part").toLocal8Bit().constData(), path.toLocal8Bit().constData()), 0);
    m_connector.pathChanged(xyz); // under way: not sent twice at once
    m_server.releaseHung(Answer::ServerError);
    ASSERT_TRUE(allFinished());
    m_connector.uploader()->resetHasError();
    m_server.script({});
    m_connector.pathChanged(xyz);
    ASSERT_TRUE(qrxtest::spinUntil([&] { return QFileInfo::exists(xyz + "/line_sent.7z"); }));
    ASSERT_TRUE(allFinished());
    EXPECT_EQ(payloadsOf(path), QList<QByteArray>({"first", "second, larger"}));
    EXPECT_EQ(contentsOf(xyz + "/line_sent.7z"), "second, larger");
}

// A file that cannot be read, and a name that is not valid UTF-8: each is reported, and offered
// again at the folder's next change (readable, renamed).
TEST_F(NimbaraConnectorTest, UnreadableFilesAndBadNamesAreReportedAndOfferedAgain)
{
    const QString profiles = folder("profiles");
    writeFile(profiles + "/locked.asvp", "locked");
    writeFile(profiles + "/ok.asvp", "ok");
    ASSERT_TRUE(QFile::setPermissions(profiles + "/locked.asvp", QFileDevice::Permissions()));
    const QByteArray badName = QFile::encodeName(profiles) + "/bad\xff.asvp";
    const int fd = ::open(badName.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "bad", 3), 3);
    ::close(fd);

    QSignalSpy refusals(&m_connector, &CNimbaraConnector::uploadRefused);
    {
        ScopedFilePermissions permissions;
        m_connector.pathChanged(profiles);
        ASSERT_TRUE(allFinished());
    }
    EXPECT_EQ(postedTypes(), QStringList{profiles + "/ok.asvp"});
    ASSERT_EQ(refusals.size(), 2);
    EXPECT_EQ(refusals.at(0).at(0).toString(), profiles + "/bad\\xff.asvp");
    EXPECT_EQ(refusals.at(0).at(1).toString(), "the file name is not valid UTF-8");
    EXPECT_EQ(refusals.at(1).at(0).toString(), profiles + "/locked.asvp");
    EXPECT_EQ(refusals.at(1).at(1).toString(), "Permission denied");

    ASSERT_TRUE(QFile::setPermissions(profiles + "/locked.asvp", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_EQ(::rename(badName.constData(), QFile::encodeName(profiles + "/renamed.asvp").constData()), 0);
    m_connector.pathChanged(profiles);
    ASSERT_TRUE(allFinished());
    QStringList types = postedTypes();
    types.sort();
    EXPECT_EQ(types, QStringList({profiles + "/locked.asvp", profiles + "/ok.asvp", profiles + "/renamed.asvp"}));
}

// A link in a watched folder or a collection is read only when it leads to a file inside the
// folder; one that leads out (or nowhere) is skipped with a log line.
TEST_F(NimbaraConnectorTest, LinksThatLeaveTheFolderAreSkipped)
{
    LogCapture log("NimbaraConnector");
    const QString outside = folder("outside");
    writeFile(outside + "/passwd", "secret");
    const QString xyz = folder("XYZ");
    writeFile(xyz + "/data/real.bin", "inner");
    ASSERT_TRUE(QFile::link(outside + "/passwd", xyz + "/passwd.7z"));
    ASSERT_TRUE(QFile::link(xyz + "/data/real.bin", xyz + "/inside.7z"));
    ASSERT_TRUE(QFile::link(xyz + "/gone.bin", xyz + "/dangling.7z"));
    QSignalSpy refusals(&m_connector, &CNimbaraConnector::uploadRefused);
    m_connector.pathChanged(xyz);
    ASSERT_TRUE(allFinished());
    EXPECT_EQ(postedTypes(), QStringList{xyz + "/inside.7z"});
    EXPECT_EQ(payloadsOf(xyz + "/inside.7z"), QList<QByteArray>{"inner"});
    EXPECT_TRUE(QFileInfo(xyz + "/inside_sent.7z").isSymLink());
    ASSERT_EQ(refusals.size(), 2);
    EXPECT_EQ(refusals.at(0).at(0).toString(), xyz + "/dangling.7z");
    EXPECT_EQ(refusals.at(0).at(1).toString(), "a link whose target is missing");
    EXPECT_EQ(refusals.at(1).at(0).toString(), xyz + "/passwd.7z");
    EXPECT_EQ(refusals.at(1).at(1).toString(),
              "a link that leads out of " + xyz + " (to " + QFileInfo(outside + "/passwd").canonicalFilePath() + ")");
    EXPECT_TRUE(log.contains("passwd.7z: a link that leads out of")) << log.all();
    EXPECT_EQ(contentsOf(outside + "/passwd"), "secret");

    const QString terrain = folder("grid/terrain");
    writeFile(terrain + "/t.tiff", "tile");
    ASSERT_TRUE(QFile::link(outside + "/passwd", terrain + "/stolen.tiff"));
    m_connector.setWatchEntry(CNimbaraConnector::WATCH_TERRAIN, terrain);
    refusals.clear();
    m_connector.transferFileDataInternal();
    ASSERT_TRUE(allFinished());
    EXPECT_TRUE(postedTypes().contains(terrain + "/t_0.tiff"));
    EXPECT_FALSE(postedTypes().contains(terrain + "/stolen_1.tiff"));
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals.at(0).at(0).toString(), terrain + "/stolen.tiff");
}

} // namespace
