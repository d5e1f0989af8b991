// Folder transfer of the connector: collections of a folder's files, new files of watched
// folders, and the bookkeeping once an upload was accepted or refused.

#include "NimbaraConnector/CNimbaraConnector.h"

#include "NimbaraConnector/CEdgeConnector.h"
#include "NimbaraConnector/CFolderListing.h"
#include "NimbaraConnector/EdgeLogText.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <log4cplus/loggingmacros.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{

const char kSentSuffix[] = "_sent.7z";
constexpr int kMaxSentNameTries = 1000;

QString nameFilterFor(const QString& folder)
{
    if (folder.contains("XYZ", Qt::CaseInsensitive))
        return "*.7z";
    if (folder.endsWith("tracks", Qt::CaseInsensitive))
        return "*.shipstrack";
    return "*.asvp";
}

qint64 secondsOf(const tagFileStamp& stamp)
{
    return stamp.modifiedNs / 1000000000;
}

// Renames without ever replacing (QFile::rename falls back to a copy over the target when the
// target appears in between); 0 or the errno.
int renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: a new link never replaces either.
    if (::link(source.constData(), target.constData()) != 0)
        return errno;
    ::unlink(source.constData());
    return 0;
}

} // namespace

void CNimbaraConnector::refuse(const QString& path, const QString& reason)
{
    LOG4CPLUS_WARN(m_logger, logNameUtf8(path) << ": " << reason.toStdString() << "; not uploaded");
    emit uploadRefused(path, reason);
}

void CNimbaraConnector::reportBadNames(const QString& folder, const QList<QByteArray>& badNames)
{
    for (const QByteArray& name : badNames)
        refuse(QDir(folder).absolutePath() + "/" + logRawName(name), "the file name is not valid UTF-8");
}

bool CNimbaraConnector::readFile(const QString& path, const QString& folder, QByteArray* contents,
                                 tagReadFile* file)
{
    file->readPath = CFolderListing::readablePath(path, folder, &file->reason);
    if (file->readPath.isEmpty())
    {
        file->result = CUploadFile::NotRegular;
        refuse(path, file->reason);
        return false;
    }
    CUploadFile::tagRead read = CUploadFile::read(file->readPath, 0, CEdgeConnector::kMaxRecordBytes, false);
    file->result = read.result;
    file->reason = read.reason;
    if (read.result != CUploadFile::Read && read.result != CUploadFile::NothingLeft)
    {
        refuse(path, read.reason);
        return false;
    }
    *contents = std::move(read.contents);
    file->stamp = read.stamp;
    file->modified = secondsOf(read.stamp);
    return true;
}

EdgeFileData CNimbaraConnector::getAllFileData(const QString& folder, const QString& nameFilter,
                                               bool checkQuarantine, bool terrainOnly,
                                               unsigned ageLimitMinutes)
{
    EdgeFileData data;
    m_collected.clear();
    if (folder.isEmpty())
        return data;
    LOG4CPLUS_INFO(m_logger, "Get all terrain files");
    const bool tileFilter = nameFilter.contains(".tiff");
    const QDateTime ageLimit =
        QDateTime::currentDateTime().addSecs(-60 * static_cast<qint64>(ageLimitMinutes));
    qDebug() << "Getting files newer than " << ageLimit.toString();

    // In path order, so the size stop always cuts the same collection.
    QList<QByteArray> badNames;
    const QVector<CFolderListing::tagEntry> files = CFolderListing::walk(folder, nameFilter, &badNames);
    reportBadNames(folder, badNames);
    qint64 total = 0;
    for (const CFolderListing::tagEntry& entry : files)
    {
        const QString& path = entry.path;
        if (terrainOnly && tileFilter && path.contains("/terrain/", Qt::CaseInsensitive) &&
            !path.contains("/zMedian/"))
            continue;
        if (ageLimitMinutes != 0 && QFileInfo(path).lastModified() < ageLimit)
            continue;
        if (!collectFile(path, folder, checkQuarantine, &total, &data))
            continue;
        if (total > kCollectionLimit)
        {
            qWarning() << "CNimbaraConnector::getAllFileData - WARNING - collected too much data from files:"
                       << total / 1000 << "kB";
            return data;
        }
    }
    if (ageLimitMinutes == 0 && tileFilter)
        addGridCompanions(&data);
    LOG4CPLUS_INFO(m_logger, "Sending " << data.size() << " terrain files");
    return data;
}

bool CNimbaraConnector::collectFile(const QString& path, const QString& folder, bool checkQuarantine,
                                    qint64* total, EdgeFileData* data)
{
    if (m_pending.contains(path))
        return false; // its upload is still under way
    if (checkQuarantine)
    {
        const int quarantine = getSendfileQuarantine();
        const qint64 modified = QFileInfo(path).lastModified().toSecsSinceEpoch();
        const qint32 changedBy = static_cast<qint32>(modified - m_sentTable.value(path, 0));
        if (changedBy <= quarantine)
            return false;
    }
    QByteArray contents;
    tagReadFile file;
    if (!readFile(path, folder, &contents, &file))
    {
        if (file.result == CUploadFile::Unreadable)
            LOG4CPLUS_DEBUG(m_logger, "CNimbaraConnector::getAllFileData(): Could not open file: "
                                          << logNameUtf8(path) << " (" << file.reason.toStdString() << ")");
        return false;
    }
    *total += contents.size();
    data->insert(path, std::move(contents));
    m_collected.insert(path, file);
    LOG4CPLUS_INFO(m_logger, "Getting " << logNameUtf8(path));
    return true;
}

void CNimbaraConnector::addGridCompanions(EdgeFileData* data)
{
    const QString parent = QFileInfo(QDir::cleanPath(m_secondFolder)).path();
    for (const char* name : {"GridIndex.properties", "orv_projv6.txt"})
    {
        const QString path = parent + "/" + name;
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            continue; // sent only when it is there
        QByteArray contents;
        tagReadFile file;
        if (!readFile(path, parent, &contents, &file))
            continue;
        data->insert(path, std::move(contents));
        m_collected.insert(path, file);
        LOG4CPLUS_INFO(m_logger, "Sending " << logNameUtf8(path));
    }
}

void CNimbaraConnector::transferFileDataInternal()
{
    if (!m_uploader)
        return;
    // Both collections are sent, terrain first.
    QList<int> kinds = m_watchEntries.keys();
    std::sort(kinds.begin(), kinds.end());
    for (int kind : kinds)
    {
        EdgeFileData collection;
        if (kind == WATCH_TERRAIN)
            collection = getAllFileData(m_terrainFolder, "*.tiff", true, false, 0);
        else if (kind == WATCH_SECOND)
            collection = getAllFileData(m_secondFolder, "*.*", true, false, 0);
        const QHash<QString, tagReadFile> files = m_collected;
        for (auto it = collection.cbegin(); it != collection.cend(); ++it)
            sendCollected(it.key(), it.value(), files.value(it.key()));
    }
}

void CNimbaraConnector::sendCollected(const QString& path, const QByteArray& contents, const tagReadFile& file)
{
    m_pending.insert(path, tagPendingUpload{tagPendingUpload::Collected, file, QString()});
    if (!m_uploader->sendDataToNimbara(path, 0, m_vesselId, contents, 0) ||
        m_uploader->getKillNetworkTraffic())
        m_pending.remove(path);
}

EdgeFileListing CNimbaraConnector::listFolder(const QString& folder, const QString& nameFilter,
                                              QList<QByteArray>* badNames)
{
    EdgeFileListing listing;
    for (const CFolderListing::tagEntry& entry : CFolderListing::list(folder, nameFilter, badNames))
        listing.push_back(tagEdgeFileEntry{entry.path, entry.size});
    return listing;
}

EdgeFileListing CNimbaraConnector::newFiles(const EdgeFileListing& previous, const EdgeFileListing& current)
{
    EdgeFileListing added;
    for (const tagEdgeFileEntry& entry : current)
        if (!previous.contains(entry))
            added.push_back(entry);
    return added;
}

void CNimbaraConnector::pathChanged(const QString& folderPath)
{
    QList<QByteArray> badNames;
    const EdgeFileListing current = listFolder(folderPath, nameFilterFor(folderPath), &badNames);
    reportBadNames(folderPath, badNames);
    const EdgeFileListing added = newFiles(m_lastListings.value(folderPath), current);
    m_lastListings.insert(folderPath, current);
    for (const tagEdgeFileEntry& entry : added)
    {
        if (entry.path.contains(kSentSuffix))
            continue;
        LOG4CPLUS_DEBUG(m_logger, "New file: " << logNameUtf8(entry.path));
        sendFolderEntry(folderPath, entry);
    }
}

void CNimbaraConnector::sendFolderEntry(const QString& folder, const tagEdgeFileEntry& entry)
{
    if (!m_uploader || m_pending.contains(entry.path))
        return;
    QByteArray contents;
    tagPendingUpload upload{tagPendingUpload::FolderEntry, tagReadFile(), folder};
    if (!readFile(entry.path, folder, &contents, &upload.file))
    {
        // One that cannot be read now is offered again at the folder's next change.
        if (upload.file.result == CUploadFile::Unreadable)
            forgetListed(folder, entry.path);
        return;
    }
    m_pending.insert(entry.path, upload);
    if (!m_uploader->sendDataToNimbara(entry.path, 0, m_vesselId, contents, 0) ||
        m_uploader->getKillNetworkTraffic())
    {
        m_pending.remove(entry.path);
        folderEntryFailed(entry.path, upload, false);
    }
}

void CNimbaraConnector::folderEntryFailed(const QString& path, const tagPendingUpload& upload, bool changed)
{
    if (changed)
    {
        LOG4CPLUS_INFO(m_logger, logNameUtf8(path) << " changed during its upload; it goes up again once it holds still");
        settleLater(upload.folder, path);
        return;
    }
    // Forgotten from the last listing (whatever size it was listed with), so the folder's next
    // change offers it again.
    LOG4CPLUS_WARN(m_logger, "Upload of " << logNameUtf8(path) << " not accepted; it stays unsent");
    forgetListed(upload.folder, path);
}

void CNimbaraConnector::forgetListed(const QString& folder, const QString& path)
{
    auto listing = m_lastListings.find(folder);
    if (listing == m_lastListings.end())
        return;
    listing->erase(std::remove_if(listing->begin(), listing->end(),
                                  [&](const tagEdgeFileEntry& entry) { return entry.path == path; }),
                   listing->end());
}

void CNimbaraConnector::settleLater(const QString& folder, const QString& path)
{
    m_settling.insert(path, tagSettling{folder, CUploadFile::stampOf(path)});
    if (!m_settleTimer.isActive())
        m_settleTimer.start();
}

void CNimbaraConnector::checkSettling()
{
    QStringList folders;
    for (auto it = m_settling.begin(); it != m_settling.end();)
    {
        const tagFileStamp now = CUploadFile::stampOf(it.key());
        if (now.valid() && now != it->stamp)
        {
            it->stamp = now; // still changing
            ++it;
            continue;
        }
        if (now.valid())
        {
            forgetListed(it->folder, it.key());
            if (!folders.contains(it->folder))
                folders << it->folder;
        }
        it = m_settling.erase(it);
    }
    if (m_settling.isEmpty())
        m_settleTimer.stop();
    for (const QString& folder : folders)
        pathChanged(folder);
}

void CNimbaraConnector::markFolderEntrySent(const QString& path)
{
    const QFileInfo info(path);
    if (info.suffix() != "7z")
        return;
    // The first name free of "<base>_sent.7z", "<base>_2_sent.7z", ...: nothing is replaced, and
    // the name still says the archive was sent.
    const QString stem = info.absolutePath() + "/" + info.baseName();
    int error = EEXIST;
    for (int n = 1; n <= kMaxSentNameTries && error == EEXIST; ++n)
    {
        const QString target = stem + (n == 1 ? QString() : QString("_%1").arg(n)) + kSentSuffix;
        error = renameNoReplace(path, target);
        if (error == 0 && n > 1)
            LOG4CPLUS_WARN(m_logger, logNameUtf8(path) << " sent and renamed to " << logNameUtf8(target) << ", as "
                                                        << logNameUtf8(stem + kSentSuffix) << " is taken");
    }
    if (error != 0)
        LOG4CPLUS_WARN(m_logger, "Cannot rename " << logNameUtf8(path) << " as sent ("
                                                  << (error == EEXIST ? "every name is taken" : std::strerror(error))
                                                  << "); it goes up again at the next start");
}
