#include "NimbaraConnector/CNimbaraConnector.h"

#include "NimbaraConnector/CEdgeConnector.h"
#include "NimbaraConnector/EdgeLogText.h"
#include "util/SettingsDir.h"

#include <QSettings>

#include <log4cplus/loggingmacros.h>

#include <algorithm>

namespace
{

// A gui.ini value; the key is written with `written` first when it is absent.
int guiIniInt(const char* key, int written, int readDefault)
{
    QSettings gui(getSettingsDir() + "gui.ini", QSettings::IniFormat);
    if (!gui.contains(key))
    {
        gui.setValue(key, written);
        gui.sync();
    }
    return gui.value(key, readDefault).toInt();
}

// Why a file was not queued: too large for a record, for the room left, or unreadable.
QString batchRefusal(const CUploadFile::tagRead& file, qint64 room)
{
    if (file.result != CUploadFile::TooLarge)
        return file.reason;
    if (file.size > CEdgeConnector::kMaxRecordBytes)
        return CUploadFile::tooLargeReason(file.size, CEdgeConnector::kMaxRecordBytes);
    return QString("%1 bytes, more than the batch queue has room for (%2 of %3 bytes)")
        .arg(file.size)
        .arg(room)
        .arg(CNimbaraConnector::kMaxBatchBytes);
}

} // namespace

bool operator==(const tagEdgeFileEntry& a, const tagEdgeFileEntry& b)
{
    return a.path == b.path && a.size == b.size;
}

CNimbaraConnector::CNimbaraConnector(QObject* parent)
    : QObject(parent), m_logger(log4cplus::Logger::getInstance("NimbaraConnector"))
{
    connect(&m_batchTimer, &QTimer::timeout, this, [this] { sendBatch(m_batchSize); });
    m_settleTimer.setInterval(kSettleMs);
    connect(&m_settleTimer, &QTimer::timeout, this, &CNimbaraConnector::checkSettling);
}

CNimbaraConnector::~CNimbaraConnector() = default;

void CNimbaraConnector::setUploader(CEdgeConnector* uploader)
{
    if (m_uploader == uploader)
        return;
    delete m_uploader;
    m_uploader = uploader;
    m_pending.clear();
    if (!m_uploader)
        return;
    m_uploader->setParent(this);
    connect(m_uploader, &CEdgeConnector::edgeConnectorStatus, this,
            &CNimbaraConnector::relayedEdgeConnectorStatus);
    connect(m_uploader, &CEdgeConnector::edgeUploadResult, this, &CNimbaraConnector::uploadFinished);
    connect(m_uploader, &CEdgeConnector::edgeUploadRefused, this, &CNimbaraConnector::uploadRefused);
}

void CNimbaraConnector::setWatchEntry(int kind, const QString& folder)
{
    m_watchEntries.insert(kind, folder);
    if (kind == WATCH_TERRAIN)
        m_terrainFolder = folder;
    if (kind == WATCH_SECOND)
        m_secondFolder = folder;
}

bool CNimbaraConnector::sendData(const QString& fileName, const QString& vesselId, const QByteArray& payload)
{
    return m_uploader && m_uploader->sendDataToNimbara(fileName, 0, vesselId, payload, 0);
}

int CNimbaraConnector::getGEType()
{
    return guiIniInt("RUNTIME/GRIDENGINE", 1, 1);
}

int CNimbaraConnector::getSendfileQuarantine()
{
    return guiIniInt("REMOTESETTINGS/SENDFILE_QUARANTINE_SEC", 30, 1);
}

int CNimbaraConnector::queueBatch(const QStringList& paths, int intervalMs)
{
    int queued = 0;
    for (const QString& path : paths)
    {
        const qint64 replaced = m_batchQueue.value(path).size();
        const qint64 room = kMaxBatchBytes - m_batchBytes + replaced;
        const CUploadFile::tagRead file =
            CUploadFile::read(path, 0, std::min(room, CEdgeConnector::kMaxRecordBytes), true);
        if (file.result != CUploadFile::Read && file.result != CUploadFile::NothingLeft)
        {
            const QString reason = batchRefusal(file, room);
            LOG4CPLUS_WARN(m_logger, "Cannot queue " << logNameUtf8(path) << ": " << reason.toStdString());
            emit uploadRefused(path, reason);
            continue;
        }
        m_batchBytes += file.contents.size() - replaced;
        m_batchQueue.insert(path, file.contents);
        ++queued;
    }
    m_batchSize = m_batchQueue.size();
    if (m_batchSize > 0)
        m_batchTimer.start(intervalMs);
    return queued;
}

void CNimbaraConnector::sendBatch(int numberOfFiles)
{
    if (!m_batchQueue.isEmpty())
    {
        const auto first = m_batchQueue.begin();
        const QString path = first.key();
        const QByteArray contents = first.value();
        m_batchQueue.erase(first);
        m_batchBytes -= contents.size();
        if (m_uploader)
            m_uploader->sendDataToNimbara(path, numberOfFiles, m_vesselId, contents, 0);
    }
    if (m_batchQueue.isEmpty())
        m_batchTimer.stop();
}

void CNimbaraConnector::uploadFinished(const QString& fileName, bool accepted)
{
    const auto it = m_pending.find(fileName);
    if (it == m_pending.end())
        return;
    const tagPendingUpload upload = it.value();
    m_pending.erase(it);
    const bool unchanged = CUploadFile::stampOf(upload.file.readPath) == upload.file.stamp;
    if (upload.kind == tagPendingUpload::Collected)
    {
        collectedFinished(fileName, upload, accepted, unchanged);
        return;
    }
    if (accepted && unchanged)
        markFolderEntrySent(fileName);
    else
        folderEntryFailed(fileName, upload, !unchanged);
}

void CNimbaraConnector::collectedFinished(const QString& path, const tagPendingUpload& upload, bool accepted,
                                          bool unchanged)
{
    if (!accepted)
        return;
    if (unchanged)
        m_sentTable.insert(path, upload.file.modified);
    else
        LOG4CPLUS_INFO(m_logger, logNameUtf8(path)
                                     << " changed during its upload; it is collected again with the next transfer");
}
