#include "NimbaraConnector/CNimbaraConnector.h"

#include "NimbaraConnector/CEdgeConnector.h"
#include "util/SettingsDir.h"

#include <QFile>
#include <QSettings>

#include <log4cplus/loggingmacros.h>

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

} // namespace

bool operator==(const tagEdgeFileEntry& a, const tagEdgeFileEntry& b)
{
    return a.path == b.path && a.size == b.size;
}

CNimbaraConnector::CNimbaraConnector(QObject* parent)
    : QObject(parent), m_logger(log4cplus::Logger::getInstance("NimbaraConnector"))
{
    connect(&m_batchTimer, &QTimer::timeout, this, [this] { sendBatch(m_batchSize); });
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
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
        {
            LOG4CPLUS_WARN(m_logger,
                           "Cannot queue " << path.toStdString() << ": " << file.errorString().toStdString());
            continue;
        }
        m_batchQueue.insert(path, file.readAll());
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
    if (upload.kind == tagPendingUpload::Collected)
    {
        if (accepted)
            m_sentTable.insert(fileName, upload.modified);
        return;
    }
    if (accepted)
        markFolderEntrySent(fileName);
    else
        folderEntryFailed(fileName, upload);
}
