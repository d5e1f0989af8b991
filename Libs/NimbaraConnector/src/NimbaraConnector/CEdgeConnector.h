#pragma once
// The uploader: wraps one file or message in a CBOR record, the record in a JSON body with
// its topic, and posts it to the edge service over HTTP.
//
// Lives in one Qt thread (the one that owns it); its slots and reply handling run there. The
// terrain-part counter, the batch counter and the latest error are shared by every uploader of
// the process and touched only from that thread (resetSharedState for tests).

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <log4cplus/logger.h>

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

    explicit CEdgeConnector(QObject* parent = nullptr);
    ~CEdgeConnector() override;

    // The indented JSON body {"data": base64 of the record, "properties": {"Topic": topic}}.
    static QByteArray makeRequestBody(const QByteArray& record, const QString& topic);
    // The topic of a file name (its last component) for a vessel.
    static QString topicForFile(const QString& fileName, const QString& vesselId);
    // Moves the error score one step and emits the matching edgeConnectorStatus.
    void reportStatus(bool success, const QString& errorText);

    void setUrlPath(const QString& path) { m_urlPath = path; }
    QString url() const;
    qint16 errorScore() const { return m_errorScore; }
    bool hasError() const { return m_hasError; }
    // Requests posted whose reply has not finished.
    int pendingUploads() const { return m_pending; }

    static void resetSharedState();
    static int terrainPartCounter();
    static quint16 batchCounter();

signals:
    void edgeTransferProgress(qint64 sent, qint64 total, const QString& fileName);
    void edgeFileTransfered(const QString& fileName, qint64 progress);
    void edgeUploadFinished(const QString& fileName);
    void edgeConnectorStatus(const QString& status, int level);
    // The outcome of one posted request, under the name given to sendDataToNimbara: accepted
    // means the service answered with a 2xx status.
    void edgeUploadResult(const QString& fileName, bool accepted);

public slots:
    // Reads the file from `seek` on and uploads it; the data argument is not used. The result
    // is the upload's (false when nothing went out).
    bool sendFileToNimbara(const QString& filePath, const QString& vesselId, const QByteArray& data,
                           qint64 seek);
    bool sendFileToNimbara(const QString& filePath, const QString& vesselId, const QByteArray& data);
    // Posts one record; true when the request went out (or traffic is killed), false while the
    // error flag is set.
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
    QString recordName(const QString& fileName, int numberOfFiles);

    QHostAddress m_host{QHostAddress::LocalHost};
    int m_port = 80;
    QString m_urlPath;
    QString m_edgePath;
    QNetworkAccessManager* m_manager;
    QHash<QString, QString> m_attributes;
    qint16 m_errorScore = 0;
    bool m_killTraffic = false;
    bool m_hasError = false;
    int m_pending = 0;
    log4cplus::Logger m_logger;
};
