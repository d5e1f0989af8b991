#pragma once
// The uploader: wraps one file or message in a CBOR record, the record in a JSON body with
// its topic, and posts it to the edge service over HTTP.
//
// Bounds: a record carries at most kMaxRecordBytes of payload and name; at most kMaxInFlight
// requests are out at once, and at most kMaxWaiting uploads (kMaxHeldBytes of request bodies,
// those out included) wait for one; an upload past these is dropped and counted (a WARN at most
// once a second). A request has kDefaultTimeoutMs from going out to its answer, else it is
// refused. Every upload that sendDataToNimbara took ends in one edgeUploadResult; every upload
// that is not accepted, taken or not, gets one edgeUploadRefused with its reason (drops are only
// counted). Refusals by the error flag are logged at most once a second, with their count.
// Nagle's algorithm is turned off on its connections (CLowDelaySockets), so requests go at the
// gateway's pace.
//
// Lives in one Qt thread (the one that owns it); its slots and reply handling run there, and
// every member belongs to that thread. The terrain-part counter, the batch counter and the
// latest error are shared by every uploader of the process and touched only from that thread
// (resetSharedState for tests).

#include "util/CDropReport.h"
#include "util/COncePerSecond.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>

#include <log4cplus/logger.h>

#include <deque>

class QNetworkAccessManager;

// The upload record: a definite-length CBOR map of "Data" (base64 of the payload),
// "MessageType", "MetaData" (empty), "SourcePath" and "VesselID".
QByteArray makeOrvData(const QString& fileName, const QString& vesselId, const QByteArray& payload);

class CEdgeConnector : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTerrainPartWrap = 512;
    static constexpr qint16 kMaxScore = 10;
    // Payload and name of one record (a collection's largest file fits).
    static constexpr qint64 kMaxRecordBytes = 64 * 1024 * 1024;
    // Qt opens at most six connections to one host; more would only wait inside Qt.
    static constexpr int kMaxInFlight = 6;
    static constexpr int kMaxWaiting = 10000;
    // Request bodies waiting and out; a body is about 16/9 of its record.
    static constexpr qint64 kMaxHeldBytes = 256 * 1024 * 1024;
    static constexpr int kDefaultTimeoutMs = 30000;

    explicit CEdgeConnector(QObject* parent = nullptr);
    // Uploads still waiting or out are abandoned (and counted in a WARN).
    ~CEdgeConnector() override;

    // The indented JSON body {"data": base64 of the record, "properties": {"Topic": topic}}.
    static QByteArray makeRequestBody(const QByteArray& record, const QString& topic);
    // The topic of a file name (its last component) for a vessel.
    static QString topicForFile(const QString& fileName, const QString& vesselId);
    // Moves the error score one step and emits the matching edgeConnectorStatus.
    void reportStatus(bool success, const QString& errorText);

    void setUrlPath(const QString& path) { m_urlPath = path; }
    QString url() const;
    // Time a request has from going out to its answer.
    void setUploadTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    int uploadTimeout() const { return m_timeoutMs; }
    qint16 errorScore() const { return m_errorScore; }
    bool hasError() const { return m_hasError; }
    // Uploads taken whose result has not come yet (waiting or out).
    int pendingUploads() const { return static_cast<int>(m_waiting.size()) + m_inFlight; }
    // Uploads dropped for the bounds so far.
    quint64 droppedUploads() const { return m_drops.count(); }
    // The reason of the latest refusal (as edgeUploadRefused gave it); empty before any.
    QString lastRefusal() const { return m_lastRefusal; }

    static void resetSharedState();
    static int terrainPartCounter();
    static quint16 batchCounter();

signals:
    void edgeTransferProgress(qint64 sent, qint64 total, const QString& fileName);
    void edgeFileTransfered(const QString& fileName, qint64 progress);
    void edgeUploadFinished(const QString& fileName);
    void edgeConnectorStatus(const QString& status, int level);
    // The outcome of one upload that sendDataToNimbara took, under the name given to it:
    // accepted means the service answered with a 2xx status.
    void edgeUploadResult(const QString& fileName, bool accepted);
    // An upload that is not accepted, and why (before it went out or after).
    void edgeUploadRefused(const QString& fileName, const QString& reason);

public slots:
    // Reads the file (a regular file of at most kMaxRecordBytes from `seek` on) and uploads it;
    // the data argument is not used. The result is the upload's (false when nothing went out).
    bool sendFileToNimbara(const QString& filePath, const QString& vesselId, const QByteArray& data,
                           qint64 seek);
    bool sendFileToNimbara(const QString& filePath, const QString& vesselId, const QByteArray& data);
    // Takes one record for posting; true when it was taken (or traffic is killed), false when it
    // is refused (error flag, too large) or dropped (bounds).
    bool sendDataToNimbara(const QString& fileName, int numberOfFiles, const QString& vesselId,
                           const QByteArray& data, qint64 seek);
    bool sendDataToNimbara(const QString& fileName, int numberOfFiles, const QString& vesselId,
                           const QByteArray& data);
    void setHost(const QHostAddress& host) { m_host = host; }
    void setHostPort(int port) { m_port = port; }
    void setEdgePath(const QString& path) { m_edgePath = path; }
    void setEdgeAttribute(const QString& id, const QString& value) { m_attributes.insert(id, value); }
    void clearEdgeAttributes() { m_attributes.clear(); }
    void setKillNetworkTraffic(bool kill) { m_killTraffic = kill; }
    bool getKillNetworkTraffic() { return m_killTraffic; }
    void managerFinished(QNetworkReply* reply);
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void networkError(QNetworkReply::NetworkError code);
    void resetHasError() { m_hasError = false; }

private:
    // One upload taken and not yet out.
    struct tagUpload
    {
        QUrl url;
        QString name;   // the record's file name (terrain part), names the reply
        QString source; // the name given to sendDataToNimbara
        QByteArray body;
    };

    QString recordName(const QString& fileName, int numberOfFiles);
    void refuse(const QString& fileName, const QString& reason);
    void refuseLatched(const QString& fileName);
    // Every refusal goes out here, so lastRefusal always matches the latest signal.
    void emitRefused(const QString& fileName, const QString& reason);
    bool fits(qint64 bodyBytes);
    void dispatch();
    void post(tagUpload upload);
    void timedOut(QNetworkReply* reply);
    void refuseWaiting();
    QString latchReason() const;
    void reportDrops(bool atEnd);
    void lowerDelay();

    QHostAddress m_host{QHostAddress::LocalHost};
    int m_port = 80;
    QString m_urlPath;
    QString m_edgePath;
    QNetworkAccessManager* m_manager;
    QHash<QString, QString> m_attributes;
    qint16 m_errorScore = 0;
    bool m_killTraffic = false;
    bool m_hasError = false;
    std::deque<tagUpload> m_waiting;
    int m_inFlight = 0;
    qint64 m_heldBytes = 0; // bodies waiting and out
    int m_timeoutMs = kDefaultTimeoutMs;
    CDropReport m_drops; // uploads past the bounds
    QString m_lastRefusal;
    CDropReport m_latchRefusals; // uploads refused by the error flag
    COncePerSecond m_delayCheck; // a look for new connections to the gateway
    log4cplus::Logger m_logger;
};
