#pragma once
// The cloud connector: holds the uploader and the vessel id, uploads single records
// (sendData), and transfers the files of watched folders: new survey products in a folder,
// the terrain tiles of a grid with their index and projection, and queued batches.
//
// Lives in one Qt thread; every slot and the uploader's reply handling run there, so its
// members need no lock. A file counts as sent (sent table, "_sent.7z" rename) only once the
// service accepted its upload and the file still holds what went up; a watched file that
// changed meanwhile goes up again once it has held still for kSettleMs. Files are read only
// when they are regular files (a link only when it stays inside its folder) of at most
// CEdgeConnector::kMaxRecordBytes; every file that is not sent says why in a WARN and in
// uploadRefused.

#include "NimbaraConnector/CUploadFile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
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
    static constexpr qint64 kMaxBatchBytes = kCollectionLimit; // contents in the batch queue
    static constexpr int kDefaultBatchIntervalMs = 200;
    static constexpr int kSettleMs = 1000;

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
    // Names that are not valid UTF-8 go to `badNames` (their bytes) and not into the listing.
    static EdgeFileListing listFolder(const QString& folder, const QString& nameFilter,
                                      QList<QByteArray>* badNames = nullptr);
    static EdgeFileListing newFiles(const EdgeFileListing& previous, const EdgeFileListing& current);
    // Fills the batch queue with the files (unreadable ones, and those past kMaxBatchBytes, are
    // refused) and starts the batch timer, which sends one per tick as a batch of all of them.
    // Returns the files queued.
    int queueBatch(const QStringList& paths, int intervalMs = kDefaultBatchIntervalMs);
    int batchQueueSize() const { return m_batchQueue.size(); }
    bool batchTimerActive() const { return m_batchTimer.isActive(); }
    // Modification time of a path when it was last sent; absent when never.
    QHash<QString, qint64> sentTable() const { return m_sentTable; }
    // Watched files that changed during their upload and wait to hold still.
    int settlingFiles() const { return m_settling.size(); }

signals:
    void relayedEdgeConnectorStatus(const QString& status, int level);
    // A file or record that is not uploaded (the uploader's refusals included), and why.
    void uploadRefused(const QString& fileName, const QString& reason);

public slots:
    int getGEType();
    int getSendfileQuarantine();
    void transferFileDataInternal();
    void pathChanged(const QString& folderPath);
    void sendBatch(int numberOfFiles);

private:
    // A file read for an upload: where from, and what it held (or why it was not read).
    struct tagReadFile
    {
        QString readPath; // the path itself, or where its link leads
        tagFileStamp stamp;
        qint64 modified = 0; // seconds, for the sent table
        CUploadFile::EResult result = CUploadFile::Unreadable;
        QString reason;
    };
    // What to do once the service accepted (or refused) one upload.
    struct tagPendingUpload
    {
        enum
        {
            Collected,
            FolderEntry
        } kind;
        tagReadFile file;
        QString folder; // FolderEntry: the watched folder it was listed in
    };
    // A watched file that changed during its upload, until it holds still.
    struct tagSettling
    {
        QString folder;
        tagFileStamp stamp;
    };

    void refuse(const QString& path, const QString& reason);
    void reportBadNames(const QString& folder, const QList<QByteArray>& badNames);
    // Reads `path` (listed in `folder`); a file that is not read is refused.
    bool readFile(const QString& path, const QString& folder, QByteArray* contents, tagReadFile* file);
    bool collectFile(const QString& path, const QString& folder, bool checkQuarantine, qint64* total,
                     EdgeFileData* data);
    void addGridCompanions(EdgeFileData* data);
    void sendCollected(const QString& path, const QByteArray& contents, const tagReadFile& file);
    void sendFolderEntry(const QString& folder, const tagEdgeFileEntry& entry);
    void uploadFinished(const QString& fileName, bool accepted);
    void collectedFinished(const QString& path, const tagPendingUpload& upload, bool accepted, bool unchanged);
    void folderEntryFailed(const QString& path, const tagPendingUpload& upload, bool changed);
    void forgetListed(const QString& folder, const QString& path);
    void settleLater(const QString& folder, const QString& path);
    void checkSettling();
    void markFolderEntrySent(const QString& path);

    QHash<int, QString> m_watchEntries;
    CEdgeConnector* m_uploader = nullptr;
    QHash<QString, qint64> m_sentTable;
    QString m_vesselId;
    QString m_terrainFolder;
    QString m_secondFolder;
    QTimer m_batchTimer;
    EdgeFileData m_batchQueue;
    qint64 m_batchBytes = 0; // contents in the batch queue
    int m_batchSize = 0;
    QMap<QString, EdgeFileListing> m_lastListings; // folder path to its last listing
    QHash<QString, tagPendingUpload> m_pending;    // by the name given to the uploader
    QHash<QString, tagReadFile> m_collected;       // of the last collection, by path
    QHash<QString, tagSettling> m_settling;        // by path
    QTimer m_settleTimer;
    log4cplus::Logger m_logger;
};
