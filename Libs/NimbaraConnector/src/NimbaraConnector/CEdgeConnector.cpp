#include "NimbaraConnector/CEdgeConnector.h"

#include "NimbaraConnector/CLowDelaySockets.h"
#include "NimbaraConnector/CUploadBody.h"
#include "NimbaraConnector/CUploadFile.h"
#include "NimbaraConnector/EdgeFileKinds.h"
#include "NimbaraConnector/EdgeLogText.h"
#include "util/SteadyClock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <log4cplus/loggingmacros.h>

#include <algorithm>

namespace
{

// Shared by every uploader; used from the uploaders' thread only.
int s_terrainPart = 0;
quint16 s_batchCounter = 0;
QString s_latestError;

const char kSourceNameProperty[] = "edgeSourceName";
const char kBodyBytesProperty[] = "edgeBodyBytes";
const char kRefusalProperty[] = "edgeRefusal"; // set when the uploader itself ends a request

// Base64 is written in pieces of this many input bytes (a multiple of 3), so a large record
// never needs a second whole copy.
constexpr int kBase64Piece = 3 * 16384;

qint64 base64Size(qint64 bytes)
{
    return (bytes + 2) / 3 * 4;
}

void appendBase64(QByteArray* out, const char* data, qint64 size)
{
    for (qint64 offset = 0; offset < size; offset += kBase64Piece)
    {
        const int piece = static_cast<int>(std::min<qint64>(kBase64Piece, size - offset));
        out->append(QByteArray::fromRawData(data + offset, piece).toBase64());
    }
}

// The head of a definite-length CBOR text string (major type 3), shortest form.
void appendCborTextHead(QByteArray* out, quint64 length)
{
    const auto major = static_cast<char>(0x60);
    if (length < 24)
    {
        out->append(static_cast<char>(major | static_cast<char>(length)));
        return;
    }
    int bytes = 8;
    char extra = 27;
    if (length <= 0xff)
        bytes = 1, extra = 24;
    else if (length <= 0xffff)
        bytes = 2, extra = 25;
    else if (length <= 0xffffffffULL)
        bytes = 4, extra = 26;
    out->append(static_cast<char>(major | extra));
    for (int i = bytes - 1; i >= 0; --i)
        out->append(static_cast<char>((length >> (8 * i)) & 0xff));
}

void appendCborText(QByteArray* out, const QByteArray& utf8)
{
    appendCborTextHead(out, static_cast<quint64>(utf8.size()));
    out->append(utf8);
}

// Why a finished request was not accepted.
QString refusalReason(const QNetworkReply* reply)
{
    const QString own = reply->property(kRefusalProperty).toString();
    if (!own.isEmpty())
        return own;
    // Qt's resend of the request was refused (see CUploadBody).
    if (reply->error() == QNetworkReply::ContentReSendError)
        return "the gateway closed the connection before it answered";
    if (reply->error() != QNetworkReply::NoError)
        return reply->errorString();
    return QString("answered with HTTP status %1")
        .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
}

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

    // Written by hand so the payload's base64 goes straight into the record.
    const QByteArray type = messageType.toUtf8();
    const QByteArray source = sourcePath.toUtf8();
    const QByteArray vessel = vesselId.toUtf8();
    const qint64 dataSize = base64Size(payload.size());
    QByteArray record;
    record.reserve(static_cast<int>(dataSize + type.size() + source.size() + vessel.size() + 64));
    record.append(static_cast<char>(0xa5)); // a map of five pairs
    appendCborText(&record, "Data");
    appendCborTextHead(&record, static_cast<quint64>(dataSize));
    appendBase64(&record, payload.constData(), payload.size());
    appendCborText(&record, "MessageType");
    appendCborText(&record, type);
    appendCborText(&record, "MetaData");
    appendCborText(&record, QByteArray());
    appendCborText(&record, "SourcePath");
    appendCborText(&record, source);
    appendCborText(&record, "VesselID");
    appendCborText(&record, vessel);
    return record;
}

CEdgeConnector::CEdgeConnector(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)),
      m_logger(log4cplus::Logger::getInstance("EdgeConnector"))
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &CEdgeConnector::managerFinished);
}

CEdgeConnector::~CEdgeConnector()
{
    reportDrops(true);
    if (pendingUploads() > 0)
        LOG4CPLUS_WARN(m_logger, pendingUploads() << " uploads still waiting or under way are abandoned ("
                                                  << m_inFlight << " under way)");
}

QByteArray CEdgeConnector::makeRequestBody(const QByteArray& record, const QString& topic)
{
    // Qt's own text with an empty "data", and the record's base64 written in between its quotes.
    QJsonObject properties;
    properties.insert("Topic", topic);
    QJsonObject skeleton;
    skeleton.insert("data", QString());
    skeleton.insert("properties", properties);
    const QByteArray json = QJsonDocument(skeleton).toJson(QJsonDocument::Indented);
    static const QByteArray emptyData = "\"data\": \"\"";
    const int at = json.indexOf(emptyData) + emptyData.size() - 1; // "data" is the first member
    QByteArray body;
    body.reserve(static_cast<int>(json.size() + base64Size(record.size())));
    body.append(json.constData(), at);
    appendBase64(&body, record.constData(), record.size());
    body.append(json.constData() + at, json.size() - at);
    return body;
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
    Q_UNUSED(data)
    if (m_hasError)
    {
        refuseLatched(filePath);
        return false;
    }
    if (m_killTraffic)
        return true;
    if (seek < 0)
    {
        qDebug() << "CEdgeConnector::sendFileToNimbara - WARNING - could not seek in" << logName(filePath) << seek;
        refuse(filePath, QString("cannot seek to %1").arg(seek));
        return false;
    }
    const CUploadFile::tagRead file = CUploadFile::read(filePath, seek, kMaxRecordBytes, true);
    if (file.result == CUploadFile::NothingLeft)
        return false;
    if (file.result == CUploadFile::Unreadable)
        qDebug() << "CEdgeConnector::sendFileToNimbara - WARNING - unable to open file" << logName(filePath)
                 << file.reason;
    if (file.result != CUploadFile::Read)
    {
        refuse(filePath, file.reason);
        return false;
    }
    return sendDataToNimbara(filePath, 0, vesselId, file.contents, 0);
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
        LOG4CPLUS_DEBUG(m_logger, "Sending " << logNameUtf8(fileName));
        return fileName;
    }
    ++s_batchCounter;
    const QString name = fileName + QString("@%1:%2").arg(s_batchCounter).arg(numberOfFiles);
    LOG4CPLUS_INFO(m_logger, "Sending " << logNameUtf8(name));
    if (s_batchCounter == numberOfFiles)
        s_batchCounter = 0;
    return name;
}

void CEdgeConnector::refuse(const QString& fileName, const QString& reason)
{
    LOG4CPLUS_WARN(m_logger, "Upload of " << logNameUtf8(fileName) << " refused: " << reason.toStdString());
    emitRefused(fileName, reason);
}

void CEdgeConnector::emitRefused(const QString& fileName, const QString& reason)
{
    m_lastRefusal = reason;
    emit edgeUploadRefused(fileName, reason);
}

void CEdgeConnector::refuseLatched(const QString& fileName)
{
    // One WARN a second at most: a flood of records meets the latch as often as it sends.
    m_latchRefusals.add();
    const QString reason = latchReason();
    if (const std::uint64_t refused = m_latchRefusals.dueNow())
        LOG4CPLUS_WARN(m_logger, refused << " uploads refused in all (the last " << logNameUtf8(fileName)
                                         << "): " << reason.toStdString());
    emitRefused(fileName, reason);
}

QString CEdgeConnector::latchReason() const
{
    return "uploads are stopped after a failed upload (" + s_latestError + ") until the error is reset";
}

bool CEdgeConnector::fits(qint64 bodyBytes)
{
    // A body alone always fits, however large.
    if (m_waiting.size() < static_cast<std::size_t>(kMaxWaiting) &&
        (m_heldBytes == 0 || m_heldBytes + bodyBytes <= kMaxHeldBytes))
        return true;
    m_drops.add();
    reportDrops(false);
    return false;
}

void CEdgeConnector::reportDrops(bool atEnd)
{
    const std::uint64_t dropped = atEnd ? m_drops.dueAtEnd() : m_drops.dueNow();
    if (dropped != 0)
        LOG4CPLUS_WARN(m_logger, "Upload queue full (" << m_waiting.size() << " waiting, " << m_heldBytes
                                                       << " bytes of bodies): " << dropped << " uploads dropped in all");
}

bool CEdgeConnector::sendDataToNimbara(const QString& fileName, int numberOfFiles, const QString& vesselId,
                                       const QByteArray& data, qint64 seek)
{
    if (m_hasError)
    {
        refuseLatched(fileName);
        return false;
    }
    if (m_killTraffic)
        return true;
    const qint64 recordBytes = data.size() + fileName.toUtf8().size();
    if (recordBytes > kMaxRecordBytes)
    {
        refuse(fileName, QString("%1 bytes of payload and name, more than the %2 that one upload may carry")
                             .arg(recordBytes)
                             .arg(kMaxRecordBytes));
        return false;
    }
    if (!fits(base64Size(base64Size(recordBytes) + 64) + 256))
        return false;

    const bool terrainPart = fileName.contains(".tiff");
    QString name = fileName;
    if (terrainPart)
        name = fileName.left(fileName.lastIndexOf('.')) + "_" + QString::number(s_terrainPart) + ".tiff";

    const QString recordFileName = recordName(name, numberOfFiles);
    QString topic = topicForFile(name, vesselId);
    if (terrainPart)
    {
        topic += "/p" + QString::number(s_terrainPart);
        if (++s_terrainPart >= kTerrainPartWrap)
            s_terrainPart = 0;
    }

    // The record lives only while its body is made.
    tagUpload upload{QUrl(url()), name, fileName,
                     makeRequestBody(makeOrvData(recordFileName, vesselId, data), topic)};
    m_heldBytes += upload.body.size();
    m_waiting.push_back(std::move(upload));
    dispatch();
    emit edgeFileTransfered(name, seek + data.size());
    return true;
}

bool CEdgeConnector::sendDataToNimbara(const QString& fileName, int numberOfFiles, const QString& vesselId,
                                       const QByteArray& data)
{
    return sendDataToNimbara(fileName, numberOfFiles, vesselId, data, 0);
}

void CEdgeConnector::dispatch()
{
    while (m_inFlight < kMaxInFlight && !m_waiting.empty())
    {
        tagUpload upload = std::move(m_waiting.front());
        m_waiting.pop_front();
        post(std::move(upload));
    }
}

void CEdgeConnector::post(tagUpload upload)
{
    QNetworkRequest request{upload.url};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setHeader(QNetworkRequest::ContentLengthHeader, upload.body.size());
    const int bodyBytes = upload.body.size();
    auto* body = new CUploadBody(std::move(upload.body));
    QNetworkReply* reply = m_manager->post(request, body);
    body->setParent(reply);
    ++m_inFlight;
    reply->setObjectName(upload.name);
    reply->setProperty(kSourceNameProperty, upload.source);
    reply->setProperty(kBodyBytesProperty, bodyBytes);
    connect(reply, &QNetworkReply::uploadProgress, this, &CEdgeConnector::uploadProgress);
    connect(reply, &QNetworkReply::errorOccurred, this, &CEdgeConnector::networkError);
    QTimer::singleShot(m_timeoutMs, reply, [this, reply] { timedOut(reply); });
}

void CEdgeConnector::timedOut(QNetworkReply* reply)
{
    if (reply->isFinished())
        return;
    reply->setProperty(kRefusalProperty, QString("no answer within %1 s").arg(m_timeoutMs / 1000.0));
    reply->abort(); // finishes the reply at once
}

void CEdgeConnector::managerFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    --m_inFlight;
    m_heldBytes -= reply->property(kBodyBytesProperty).toLongLong();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool accepted = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    const QString source = reply->property(kSourceNameProperty).toString();
    emit edgeUploadFinished(reply->objectName());
    if (!accepted)
        refuse(source, refusalReason(reply));
    emit edgeUploadResult(source, accepted);
    reply->deleteLater();
    lowerDelay();
    if (m_hasError)
        refuseWaiting();
    else
        dispatch();
    reportDrops(false);
}

void CEdgeConnector::refuseWaiting()
{
    if (m_waiting.empty())
        return;
    std::deque<tagUpload> waiting;
    waiting.swap(m_waiting);
    const QString reason = latchReason();
    LOG4CPLUS_WARN(m_logger, waiting.size() << " waiting uploads refused: " << reason.toStdString());
    for (const tagUpload& upload : waiting)
    {
        m_heldBytes -= upload.body.size();
        emitRefused(upload.source, reason);
        emit edgeUploadResult(upload.source, false);
    }
}

void CEdgeConnector::lowerDelay()
{
    const auto now = static_cast<std::int64_t>(steadyNowMs());
    if (!m_delayCheck.due(now))
        return;
    m_delayCheck.restart(now);
    CLowDelaySockets::apply(m_host, static_cast<quint16>(m_port));
}

void CEdgeConnector::uploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (bytesTotal == 0 || !reply)
        return;
    emit edgeTransferProgress(bytesSent, bytesTotal, reply->objectName());
    const int percent = static_cast<int>(bytesSent * 100 / bytesTotal);
    qDebug() << "CEdgeConnector::uploadProgress - INFO - file:" << logName(reply->objectName()) << "sent:" << bytesSent
             << "of total:" << bytesTotal << "P:" << percent << "%";
    if (bytesSent == bytesTotal)
        reportStatus(true, QString());
}

void CEdgeConnector::networkError(QNetworkReply::NetworkError code)
{
    m_hasError = true;
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    const QString text = reply ? refusalReason(reply) : QString();
    qDebug() << "::networkError" << code << text;
    reportStatus(false, text);
}
