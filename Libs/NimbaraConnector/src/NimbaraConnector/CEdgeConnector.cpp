#include "NimbaraConnector/CEdgeConnector.h"

#include "NimbaraConnector/EdgeFileKinds.h"

#include <QCborStreamWriter>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

#include <log4cplus/loggingmacros.h>

#include <algorithm>

namespace
{

// Shared by every uploader; used from the uploaders' thread only.
int s_terrainPart = 0;
quint16 s_batchCounter = 0;
QString s_latestError;

const char kSourceNameProperty[] = "edgeSourceName";

} // namespace

QByteArray makeOrvData(const QString& fileName, const QString& vesselId, const QByteArray& payload)
{
    QString messageType = fileName;
    QString sourcePath;
    static const QRegularExpression pathLike("([a-zA-Z]:[\\/]|[\\/]{2})");
    if (pathLike.match(fileName).hasMatch())
    {
        const int slash = fileName.lastIndexOf('/');
        sourcePath = fileName.left(slash);
        messageType = fileName.mid(slash + 1);
    }

    QByteArray record;
    QCborStreamWriter writer(&record);
    writer.startMap(5);
    writer.append(QLatin1String("Data"));
    writer.append(QString::fromLatin1(payload.toBase64()));
    writer.append(QLatin1String("MessageType"));
    writer.append(messageType);
    writer.append(QLatin1String("MetaData"));
    writer.append(QLatin1String(""));
    writer.append(QLatin1String("SourcePath"));
    writer.append(sourcePath);
    writer.append(QLatin1String("VesselID"));
    writer.append(vesselId);
    writer.endMap();
    if (record.isEmpty())
        qWarning() << "CEdgeConnector::makeOrvData(): Orvdata is empty";
    return record;
}

CEdgeConnector::CEdgeConnector(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)),
      m_logger(log4cplus::Logger::getInstance("EdgeConnector"))
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &CEdgeConnector::managerFinished);
}

CEdgeConnector::~CEdgeConnector() = default;

QByteArray CEdgeConnector::makeRequestBody(const QByteArray& record, const QString& topic)
{
    QJsonObject properties;
    properties.insert("Topic", topic);
    QJsonObject body;
    body.insert("data", QString::fromLatin1(record.toBase64()));
    body.insert("properties", properties);
    return QJsonDocument(body).toJson(QJsonDocument::Indented);
}

QString CEdgeConnector::topicForFile(const QString& fileName, const QString& vesselId)
{
    const QString name = fileName.mid(fileName.lastIndexOf('/') + 1);
    int kind = edgeFileKindOf(edgeFileNameTable(), name);
    if (kind == EDGE_UNKNOWN)
    {
        // A name without a second piece keeps kind 0 (no topic).
        const QStringList pieces = name.split('.', Qt::SkipEmptyParts);
        const QString second = pieces.size() > 1 ? pieces.at(1) : QString();
        if (second == "tiff")
            kind = EDGE_TERRAIN;
        if (second == "properties")
            kind = EDGE_TERRAIN_PROP;
        if (name == "orv_projv6.txt")
            kind = EDGE_TERRAIN_PROJ;
        if (second == "asciiplan")
            kind = EDGE_ASCIIPLAN;
        if (second == "asvp")
            kind = EDGE_ASVP;
        if (second == "7z")
            kind = EDGE_XYZ7Z;
        if (second == "shipstrack")
            kind = EDGE_SHIPTRACK;
    }
    const QString topic = edgeTopicOfKind(kind, vesselId);
    if (topic.startsWith("/ORVBinary/"))
        qDebug() << "/ORVBinary/" << topic.mid(11);
    return topic;
}

void CEdgeConnector::reportStatus(bool success, const QString& errorText)
{
    m_errorScore = static_cast<qint16>(std::clamp<int>(m_errorScore + (success ? -1 : 1), 0, kMaxScore));
    if (!errorText.isEmpty())
        s_latestError = errorText;
    if (m_errorScore == 0)
    {
        emit edgeConnectorStatus("Connected and sending data to Cartova Connector.", 1);
        return;
    }
    const QString status =
        QCoreApplication::translate("CEdgeConnector",
                                    "Cartova Connector are experiencing some errors.\nLatest error.\n%1")
            .arg(s_latestError);
    emit edgeConnectorStatus(status, m_errorScore <= 4 ? 2 : 3);
}

QString CEdgeConnector::url() const
{
    QUrl url;
    url.setScheme("http");
    url.setHost(m_host.toString());
    url.setPort(m_port);
    url.setPath("/" + m_urlPath);
    return url.toString();
}

void CEdgeConnector::resetSharedState()
{
    s_terrainPart = 0;
    s_batchCounter = 0;
    s_latestError.clear();
}

int CEdgeConnector::terrainPartCounter()
{
    return s_terrainPart;
}

quint16 CEdgeConnector::batchCounter()
{
    return s_batchCounter;
}

bool CEdgeConnector::sendFileToNimbara(const QString& filePath, const QString& vesselId,
                                       const QByteArray& data, qint64 seek)
{
    if (m_hasError)
        return false;
    if (m_killTraffic)
        return true;
    QFile file(filePath);
    if (seek >= file.size())
        return false;
    if (!file.open(QIODevice::ReadOnly))
    {
        qDebug() << "CEdgeConnector::sendFileToNimbara - WARNING - unable to open file" << file.errorString();
        return false;
    }
    if (seek != 0 && !file.seek(seek))
    {
        qDebug() << "CEdgeConnector::sendFileToNimbara - WARNING - could not seek in" << filePath << seek
                 << file.errorString();
        return false;
    }
    return sendDataToNimbara(filePath, 0, vesselId, file.readAll(), 0);
}

bool CEdgeConnector::sendFileToNimbara(const QString& filePath, const QString& vesselId,
                                       const QByteArray& data)
{
    return sendFileToNimbara(filePath, vesselId, data, 0);
}

QString CEdgeConnector::recordName(const QString& fileName, int numberOfFiles)
{
    if (numberOfFiles < 1)
    {
        s_batchCounter = 0;
        LOG4CPLUS_DEBUG(m_logger, "Sending " << fileName.toStdString());
        return fileName;
    }
    ++s_batchCounter;
    const QString name = fileName + QString("@%1:%2").arg(s_batchCounter).arg(numberOfFiles);
    LOG4CPLUS_INFO(m_logger, "Sending " << name.toStdString());
    if (s_batchCounter == numberOfFiles)
        s_batchCounter = 0;
    return name;
}

bool CEdgeConnector::sendDataToNimbara(const QString& fileName, int numberOfFiles, const QString& vesselId,
                                       const QByteArray& data, qint64 seek)
{
    if (m_hasError)
        return false;
    if (m_killTraffic)
        return true;

    QNetworkRequest request{QUrl(url())};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");

    const bool terrainPart = fileName.contains(".tiff");
    QString name = fileName;
    if (terrainPart)
        name = fileName.left(fileName.lastIndexOf('.')) + "_" + QString::number(s_terrainPart) + ".tiff";

    const QByteArray record = makeOrvData(recordName(name, numberOfFiles), vesselId, data);
    if (record.isEmpty())
        qWarning() << "CEdgeConnector::sendDataToNimbara(): Sending empty body";

    QString topic = topicForFile(name, vesselId);
    if (terrainPart)
    {
        topic += "/p" + QString::number(s_terrainPart);
        if (++s_terrainPart >= kTerrainPartWrap)
            s_terrainPart = 0;
    }

    QNetworkReply* reply = m_manager->post(request, makeRequestBody(record, topic));
    ++m_pending;
    reply->setObjectName(name);
    reply->setProperty(kSourceNameProperty, fileName);
    connect(reply, &QNetworkReply::uploadProgress, this, &CEdgeConnector::uploadProgress);
    connect(reply, &QNetworkReply::errorOccurred, this, &CEdgeConnector::networkError);

    emit edgeFileTransfered(name, seek + data.size());
    return true;
}

bool CEdgeConnector::sendDataToNimbara(const QString& fileName, int numberOfFiles, const QString& vesselId,
                                       const QByteArray& data)
{
    return sendDataToNimbara(fileName, numberOfFiles, vesselId, data, 0);
}

void CEdgeConnector::managerFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    --m_pending;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool accepted = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    emit edgeUploadFinished(reply->objectName());
    emit edgeUploadResult(reply->property(kSourceNameProperty).toString(), accepted);
    reply->deleteLater();
}

void CEdgeConnector::uploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (bytesTotal == 0 || !reply)
        return;
    emit edgeTransferProgress(bytesSent, bytesTotal, reply->objectName());
    const int percent = static_cast<int>(bytesSent * 100 / bytesTotal);
    qDebug() << "CEdgeConnector::uploadProgress - INFO - file:" << reply->objectName() << "sent:" << bytesSent
             << "of total:" << bytesTotal << "P:" << percent << "%";
    if (bytesSent == bytesTotal)
        reportStatus(true, QString());
}

void CEdgeConnector::networkError(QNetworkReply::NetworkError code)
{
    m_hasError = true;
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    const QString text = reply ? reply->errorString() : QString();
    qDebug() << "::networkError" << code << text;
    reportStatus(false, text);
}
