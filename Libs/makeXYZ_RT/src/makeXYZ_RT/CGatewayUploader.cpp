#include "makeXYZ_RT/CGatewayUploader.h"

#include "makeXYZ_RT/CUdpSendQueue.h"
#include "makeXYZ_RT/DistributorLogger.h"
#include "services/MessageSystem.h"

#include <log4cplus/loggingmacros.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace
{

constexpr qint32 ALERT_LEVEL = 3;

QUrl gatewayUrl(const QString& host, std::uint16_t port, const QString& name)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(QStringLiteral("/v1/orvgridengine/api/gridbuilder/depthdata"));
    // The name percent-encoded from its UTF-8 bytes, so no character of it reads as a delimiter.
    url.setQuery(QStringLiteral("misson_id=") + QString::fromLatin1(QUrl::toPercentEncoding(name)),
                 QUrl::StrictMode);
    return url;
}

// The answer body as JSON text when it is one JSON value other than null; empty otherwise.
// Wrapped in an array, so that a bare value (a string, a number) parses as well.
QString jsonText(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1 || wrapped.array().at(0).isNull())
        return QString();
    const QByteArray text = wrapped.toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

void raiseAlert(const QString& text)
{
    QString id;
    MessageSystem::instance()->raiseAlert(id, ALERT_LEVEL, QString(), text);
}

} // namespace

CGatewayUploader::CGatewayUploader(const QString& host, std::uint16_t port, const QString& name, bool modeZero,
                                   int answerTimeoutMs, int maxInFlight)
    : m_url(gatewayUrl(host, port, name)), m_strName(name), m_bModeZero(modeZero),
      m_iAnswerTimeoutMs(answerTimeoutMs), m_iMaxInFlight(maxInFlight)
{
}

CGatewayUploader::~CGatewayUploader()
{
    if (m_pManager == nullptr)
        return;
    m_pManager->disconnect(this);
    for (QNetworkReply* reply : m_pManager->findChildren<QNetworkReply*>())
    {
        reply->disconnect(this);
        reply->abort();
    }
}

bool CGatewayUploader::post(const QByteArray& data)
{
    if (m_inFlight.fetch_add(1) >= m_iMaxInFlight)
    {
        m_inFlight.fetch_sub(1);
        m_drops.add();
        reportDrops();
        return false;
    }
    QMetaObject::invokeMethod(
        this, [this, bytes = CUdpSendQueue::ownedBytes(data)] { startUpload(bytes); }, Qt::QueuedConnection);
    return true;
}

void CGatewayUploader::startUpload(const QByteArray& data)
{
    if (m_pManager == nullptr)
    {
        m_pManager = new QNetworkAccessManager(this);
        connect(m_pManager, &QNetworkAccessManager::finished, this, &CGatewayUploader::uploadEnded);
    }
    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    request.setTransferTimeout(m_iAnswerTimeoutMs);
    QNetworkReply* reply = m_pManager->post(request, data);
    // An error answer is read only up to its bound.
    reply->setReadBufferSize(MAX_ANSWER_BYTES + 1);
    connect(reply, &QNetworkReply::readyRead, this,
            [reply]
            {
                if (reply->bytesAvailable() > MAX_ANSWER_BYTES)
                    reply->abort();
            });
}

void CGatewayUploader::uploadEnded(QNetworkReply* reply)
{
    reply->deleteLater();
    m_inFlight.fetch_sub(1);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        answered(status.toInt(), reply->read(MAX_ANSWER_BYTES));
    else if (reply->error() == QNetworkReply::OperationCanceledError)
        failed(QStringLiteral("no answer within %1 ms").arg(m_iAnswerTimeoutMs));
    else
        failed(reply->errorString());
    reportDrops();
}

void CGatewayUploader::answered(int status, const QByteArray& body)
{
    if (status == 200)
        return;
    const QString json = jsonText(body);
    if (json.isEmpty())
    {
        LOG4CPLUS_DEBUG(distributorLogger(),
                        "CDataDistributor::sendMessageMainApp(): Gateway status " << status << " without JSON");
        return;
    }
    const QString text =
        QStringLiteral("%1(%2) error response from Gateway: gridbuilder/depthdata(%3)").arg(source(), m_strName, json);
    raiseAlert(text);
    LOG4CPLUS_DEBUG(distributorLogger(), "CDataDistributor::sendMessageMainApp(): " << text.toStdString());
}

void CGatewayUploader::failed(const QString& errorText)
{
    raiseAlert(QStringLiteral("%1(%2) encountered an exception sending data to Gateway: %3")
                   .arg(source(), m_strName, errorText));
    LOG4CPLUS_FATAL(distributorLogger(),
                    "CDataDistributor::sendMessageMainApp(): ERROR::exception: " << errorText.toStdString());
}

QString CGatewayUploader::source() const
{
    return m_bModeZero ? QStringLiteral("HQRX") : QStringLiteral("QRX");
}

void CGatewayUploader::reportDrops()
{
    if (const std::uint64_t dropped = m_drops.dueNow())
        LOG4CPLUS_WARN(distributorLogger(), "Gateway uploads behind (" << m_iMaxInFlight << " under way): " << dropped
                                                                       << " datagrams not uploaded");
}
