#pragma once
// The cloud connector: holds the uploader and the vessel id, uploads single records
// (sendData), and transfers the files of watched folders: new survey products in a folder,
// the terrain tiles of a grid with their index and projection, and queued batches.
//
// Lives in one Qt thread; every slot and the uploader's reply handling run there, so its
// members need no lock. A file counts as sent (sent table, "_sent.7z" rename) only once the
// service accepted its upload.

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include <log4cplus/logger.h>

class CEdgeConnector;

// One entry of a folder listing.
struct tagEdgeFileEntry
{
    QString path; // absolute
    qint64 size;
};
bool operator==(const tagEdgeFileEntry& a, const tagEdgeFileEntry& b);

using EdgeFileListing = QVector<tagEdgeFileEntry>;
using EdgeFileData = QMap<QString, QByteArray>; // absolute path to contents, in path order

class CNimbaraConnector : public QObject
{
    Q_OBJECT

public:
    enum EWatchKind
    {
        WATCH_TERRAIN = 3, // the terrain folder's "*.tiff"
        WATCH_SECOND = 4,  // every file of the second folder
    };
    static constexpr qint64 kCollectionLimit = 51200000;
    static constexpr int kDefaultBatchIntervalMs = 200;

    explicit CNimbaraConnector(QObject* parent = nullptr);
    ~CNimbaraConnector() override;

    // Takes the uploader over (as a child); null removes it.
    void setUploader(CEdgeConnector* uploader);
    CEdgeConnector* uploader() const { return m_uploader; }
    void setVesselId(const QString& vesselId) { m_vesselId = vesselId; }
    QString vesselId() const { return m_vesselId; }
    // Watch kind 3 sets the terrain folder, kind 4 the second folder.
    void setWatchEntry(int kind, const QString& folder);
    QString terrainFolder() const { return m_terrainFolder; }
    QString secondFolder() const { return m_secondFolder; }

    // Uploads one record (0 files, seek 0); false without an uploader or when nothing went out.
    bool sendData(const QString& fileName, const QString& vesselId, const QByteArray& payload);

    EdgeFileData getAllFileData(const QString& folder, const QString& nameFilter, bool checkQuarantine,
                                bool terrainOnly, unsigned ageLimitMinutes);
    static EdgeFileListing listFolder(const QString& folder, const QString& nameFilter);
    static EdgeFileListing newFiles(const EdgeFileListing& previous, const EdgeFileListing& current);
    // Fills the batch queue with the files (unreadable ones are skipped) and starts the batch
    // timer, which sends one per tick as a batch of all of them. Returns the files queued.
    int queueBatch(const QStringList& paths, int intervalMs = kDefaultBatchIntervalMs);
    int batchQueueSize() const { return m_batchQueue.size(); }
    bool batchTimerActive() const { return m_batchTimer.isActive(); }
    // Modification time of a path when it was last sent; absent when never.
    QHash<QString, qint64> sentTable() const { return m_sentTable; }

signals:
    void relayedEdgeConnectorStatus(const QString& status, int level);

public slots:
    int getGEType();
    int getSendfileQuarantine();
    void transferFileDataInternal();
    void pathChanged(const QString& folderPath);
    void sendBatch(int numberOfFiles);

private:
    // What to do once the service accepted (or refused) one upload.
    struct tagPendingUpload
    {
        enum
        {
            Collected,
            FolderEntry
        } kind;
        qint64 modified; // Collected: the time for the sent table
        QString folder;  // FolderEntry: the watched folder it was listed in
        qint64 size;
    };

    bool collectFile(const QString& path, bool checkQuarantine, qint64* total, EdgeFileData* data);
    void addGridCompanions(EdgeFileData* data);
    void sendCollected(const QString& path, const QByteArray& contents, qint64 modified);
    void sendFolderEntry(const QString& folder, const tagEdgeFileEntry& entry);
    void uploadFinished(const QString& fileName, bool accepted);
    void folderEntryFailed(const QString& path, const tagPendingUpload& upload);
    void markFolderEntrySent(const QString& path);

    QHash<int, QString> m_watchEntries;
    CEdgeConnector* m_uploader = nullptr;
    QHash<QString, qint64> m_sentTable;
    QString m_vesselId;
    QString m_terrainFolder;
    QString m_secondFolder;
    QTimer m_batchTimer;
    EdgeFileData m_batchQueue;
    int m_batchSize = 0;
    QMap<QString, EdgeFileListing> m_lastListings; // folder path to its last listing
    QHash<QString, tagPendingUpload> m_pending;    // by the name given to the uploader
    QHash<QString, qint64> m_collectedTimes;       // of the last collection, path to modification time
    log4cplus::Logger m_logger;
};
