// Folder transfer of the connector: collections of a folder's files, new files of watched
// folders, and the bookkeeping once an upload was accepted or refused.

#include "NimbaraConnector/CNimbaraConnector.h"

#include "NimbaraConnector/CEdgeConnector.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <log4cplus/loggingmacros.h>

#include <algorithm>

namespace
{

const char kSentSuffix[] = "_sent.7z";

QString nameFilterFor(const QString& folder)
{
    if (folder.contains("XYZ", Qt::CaseInsensitive))
        return "*.7z";
    if (folder.endsWith("tracks", Qt::CaseInsensitive))
        return "*.shipstrack";
    return "*.asvp";
}

} // namespace

EdgeFileData CNimbaraConnector::getAllFileData(const QString& folder, const QString& nameFilter,
                                               bool checkQuarantine, bool terrainOnly,
                                               unsigned ageLimitMinutes)
{
    EdgeFileData data;
    m_collectedTimes.clear();
    if (folder.isEmpty())
        return data;
    LOG4CPLUS_INFO(m_logger, "Get all terrain files");
    const bool tileFilter = nameFilter.contains(".tiff");
    const QDateTime ageLimit =
        QDateTime::currentDateTime().addSecs(-60 * static_cast<qint64>(ageLimitMinutes));
    qDebug() << "Getting files newer than " << ageLimit.toString();

    // Sorted, so the size stop always cuts the same collection.
    QStringList paths;
    QDirIterator walk(folder, QStringList{nameFilter}, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext())
        paths << QFileInfo(walk.next()).absoluteFilePath();
    std::sort(paths.begin(), paths.end());

    qint64 total = 0;
    for (const QString& path : paths)
    {
        if (terrainOnly && tileFilter && path.contains("/terrain/", Qt::CaseInsensitive) &&
            !path.contains("/zMedian/"))
            continue;
        if (ageLimitMinutes != 0 && QFileInfo(path).lastModified() < ageLimit)
            continue;
        if (!collectFile(path, checkQuarantine, &total, &data))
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

bool CNimbaraConnector::collectFile(const QString& path, bool checkQuarantine, qint64* total,
                                    EdgeFileData* data)
{
    const qint64 modified = QFileInfo(path).lastModified().toSecsSinceEpoch();
    if (m_pending.contains(path))
        return false; // its upload is still under way
    if (checkQuarantine)
    {
        const int quarantine = getSendfileQuarantine();
        const qint32 changedBy = static_cast<qint32>(modified - m_sentTable.value(path, 0));
        if (changedBy <= quarantine)
            return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        LOG4CPLUS_DEBUG(m_logger, "CNimbaraConnector::getAllFileData(): Could not open file: "
                                      << path.toStdString() << " (" << file.errorString().toStdString()
                                      << ")");
        return false;
    }
    data->insert(path, file.readAll());
    m_collectedTimes.insert(path, modified);
    *total += file.size();
    LOG4CPLUS_INFO(m_logger, "Getting " << path.toStdString());
    return true;
}

void CNimbaraConnector::addGridCompanions(EdgeFileData* data)
{
    const QString parent = QFileInfo(QDir::cleanPath(m_secondFolder)).path();
    for (const char* name : {"GridIndex.properties", "orv_projv6.txt"})
    {
        const QString path = parent + "/" + name;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        data->insert(path, file.readAll());
        m_collectedTimes.insert(path, QFileInfo(path).lastModified().toSecsSinceEpoch());
        LOG4CPLUS_INFO(m_logger, "Sending " << path.toStdString());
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
        const QHash<QString, qint64> modified = m_collectedTimes;
        for (auto it = collection.cbegin(); it != collection.cend(); ++it)
            sendCollected(it.key(), it.value(), modified.value(it.key()));
    }
}

void CNimbaraConnector::sendCollected(const QString& path, const QByteArray& contents, qint64 modified)
{
    m_pending.insert(path, tagPendingUpload{tagPendingUpload::Collected, modified, QString(), 0});
    if (!m_uploader->sendDataToNimbara(path, 0, m_vesselId, contents, 0) ||
        m_uploader->getKillNetworkTraffic())
        m_pending.remove(path);
}

EdgeFileListing CNimbaraConnector::listFolder(const QString& folder, const QString& nameFilter)
{
    EdgeFileListing listing;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QStringList{nameFilter}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries)
        listing.push_back(tagEdgeFileEntry{entry.absoluteFilePath(), entry.size()});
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
    const EdgeFileListing current = listFolder(folderPath, nameFilterFor(folderPath));
    const EdgeFileListing added = newFiles(m_lastListings.value(folderPath), current);
    m_lastListings.insert(folderPath, current);
    for (const tagEdgeFileEntry& entry : added)
    {
        if (entry.path.contains(kSentSuffix))
            continue;
        LOG4CPLUS_DEBUG(m_logger, "New file: " << entry.path.toStdString());
        sendFolderEntry(folderPath, entry);
    }
}

void CNimbaraConnector::sendFolderEntry(const QString& folder, const tagEdgeFileEntry& entry)
{
    if (!m_uploader || m_pending.contains(entry.path))
        return;
    QFile file(entry.path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const tagPendingUpload upload{tagPendingUpload::FolderEntry, 0, folder, entry.size};
    m_pending.insert(entry.path, upload);
    if (!m_uploader->sendDataToNimbara(entry.path, 0, m_vesselId, file.readAll(), 0) ||
        m_uploader->getKillNetworkTraffic())
    {
        m_pending.remove(entry.path);
        folderEntryFailed(entry.path, upload);
    }
}

void CNimbaraConnector::folderEntryFailed(const QString& path, const tagPendingUpload& upload)
{
    // Forgotten from the last listing, so the folder's next change offers it again.
    LOG4CPLUS_WARN(m_logger, "Upload of " << path.toStdString() << " not accepted; it stays unsent");
    auto listing = m_lastListings.find(upload.folder);
    if (listing != m_lastListings.end())
        listing->removeAll(tagEdgeFileEntry{path, upload.size});
}

void CNimbaraConnector::markFolderEntrySent(const QString& path)
{
    const QFileInfo info(path);
    if (info.suffix() != "7z")
        return;
    const QString target = info.absolutePath() + "/" + info.baseName() + kSentSuffix;
    // QFile::rename never replaces an existing file.
    if (QFileInfo::exists(target) || !QFile::rename(path, target))
        LOG4CPLUS_WARN(m_logger, "Cannot rename " << path.toStdString() << " to " << target.toStdString()
                                                  << ": the name is taken or the file is gone");
}
