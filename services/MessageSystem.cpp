#include "services/MessageSystem.h"

#include "NimbaraConnector/CNimbaraConnector.h"
#include "NimbaraConnector/CORVProxy.h"
#include "NimbaraConnector/EdgeFileKinds.h"
#include "db/CDBoperations.h"
#include "db/CMessageHistory.h"
#include "db/CMessages.h"
#include "db/Utf8Text.h"
#include "util/SettingsDir.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QSettings>
#include <QThread>
#include <QUdpSocket>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

const char* const MessageSystem::kUserName = "VL user";

namespace
{

std::mutex s_instanceMutex; // guards the three below
MessageSystem* s_instance = nullptr;
CDBoperations* s_database = &g_dbOperations;
CMessages* s_poster = &g_messages;

// The part after the first "=", or the whole text.
QString valueOf(const QString& text)
{
    const int equals = text.indexOf('=');
    return equals < 0 ? text : text.mid(equals + 1);
}

// Milliseconds since 1970 from a received time; anything but a finite number that fits a
// 64-bit integer counts as 0 (now).
qint64 receivedTime(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        return 0;
    return static_cast<qint64>(value);
}

} // namespace

void MessageSystem::useDatabase(CDBoperations* database, CMessages* poster)
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    s_database = database;
    s_poster = poster;
}

MessageSystem* MessageSystem::instance()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_instance)
    {
        s_instance = new MessageSystem(s_database, s_poster);
        if (QCoreApplication::instance() && s_instance->thread() != QCoreApplication::instance()->thread())
            s_instance->moveToThread(QCoreApplication::instance()->thread());
    }
    return s_instance;
}

void MessageSystem::destroyInstance()
{
    {
        std::lock_guard<std::mutex> lock(s_instanceMutex);
        delete s_instance;
        s_instance = nullptr;
    }
    CallbackObserver::reset();
}

MessageSystem::MessageSystem(CDBoperations* database, CMessages* poster)
    : m_database(database), m_poster(poster)
{
    // Pop-ups disabled in an earlier run show again.
    CMessageHistory(m_database).deleteDisabledPopups(kUserName);
    m_windowStart = m_windowEnd = m_windowFallback = currentDateAndTime();
    connect(this, &MessageSystem::sendAlert, this, &MessageSystem::SocketSendAlert);
    connect(this, &MessageSystem::alertRespons, this, &MessageSystem::HandleAlertResponse);
    connect(this, &MessageSystem::socketMessage, this, &MessageSystem::SocketReceive);
    connect(this, &MessageSystem::VLORV32checkDB, this, &MessageSystem::onVLORV32CheckDatabase);
}

QString MessageSystem::raiseAlert(QString& outId, qint32 level, const QString& title, const QString& text,
                                  AlertCallback callback, const QString& id)
{
    outId = id.isEmpty() ? makeMessageId(text) : id;
    if (callback)
        CallbackObserver::instance()->registerCallback(outId, std::move(callback));
    emit sendAlert(buildAlertMessage(level, title, text, 0, outId));
    return outId;
}

QString MessageSystem::buildAlertMessage(qint32 level, const QString& title, const QString& text,
                                         qint64 msSince1970, const QString& id)
{
    const QString alertId = id.isEmpty() ? makeMessageId(text) : id;
    const qint64 time = msSince1970 != 0 ? msSince1970 : QDateTime::currentMSecsSinceEpoch();
    // Each field goes into the lowest-numbered marker left, a marker inside a field included.
    const QString message = QString("$VLORV,470,%1,%2,%3,%4,%5\n\r")
                                .arg(alertId)
                                .arg(time)
                                .arg(level)
                                .arg(title.isEmpty() ? QString("ORV Message") : title)
                                .arg(text);
    if (isGatedLevel(level))
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_gateHash.insert(alertId, message);
    }
    return message;
}

bool MessageSystem::isGatedLevel(qint32 level)
{
    return (level >= 4 && level <= 100) || level >= 104;
}

QString MessageSystem::makeMessageId(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString MessageSystem::activeSounder()
{
    QSettings gui(getSettingsDir() + "gui.ini", QSettings::IniFormat);
    return gui.value("RUNTIME/ActiveSounder", "UNKNOWN").toString();
}

MessageSystem::tagDayTime MessageSystem::currentDateAndTime()
{
    // One clock reading for both, so the time never steps back at a second's edge.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    const auto sinceEpoch = now.time_since_epoch();
    const int subSecond = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - std::chrono::seconds(seconds))
            .count());
    tagDayTime point;
    point.date = (utc.tm_year + 1900) * 10000 + (utc.tm_mon + 1) * 100 + utc.tm_mday;
    point.ms = ((utc.tm_hour * 60 + utc.tm_min) * 60 + utc.tm_sec) * 1000 + subSecond;
    return point;
}

QString MessageSystem::gateEntry(const QString& id) const
{
    std::lock_guard<std::mutex> lock(m_gateMutex);
    return m_gateHash.value(id);
}

int MessageSystem::gateSize() const
{
    std::lock_guard<std::mutex> lock(m_gateMutex);
    return m_gateHash.size();
}

void MessageSystem::SocketSendAlert(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    QUdpSocket socket;
    socket.writeDatagram(bytes, QHostAddress::LocalHost, kAlertPort);
    socket.writeDatagram(bytes, QHostAddress::LocalHost, kGuiAlertPort);
    uploadAlert(bytes);
}

void MessageSystem::uploadAlert(const QByteArray& bytes)
{
    const QString fileName = edgeFileName(edgeFileNameTable(), EDGE_MAIN_APP, activeSounder());
    if (fileName.isEmpty() || !CORVProxy::isEnabled())
        return;
    CORVProxy* proxy = CORVProxy::instance(0);
    if (!proxy)
    {
        qWarning() << "MessageSystem::SocketSendAlert(): No instance for CORVProxy";
        return;
    }
    const std::shared_ptr<CNimbaraConnector> connector = proxy->getNimbaraConnectorInstance();
    if (connector)
        connector->sendData(fileName, connector->vesselId(), bytes);
}

void MessageSystem::SocketReceive(const QByteArray& datagram)
{
    if (!datagram.startsWith("$VLORV,"))
        return;
    const int number = QString::fromLatin1(datagram.left(12)).section(',', 1, 1).trimmed().toInt();
    if (number == 32)
        noticeReceived();
    else if (number == 499)
        puMessage(datagram);
}

void MessageSystem::noticeReceived()
{
    qint32 before = 0;
    {
        std::lock_guard<std::mutex> lock(m_noticeMutex);
        before = m_notices++;
    }
    // Otherwise a pass is pending or running, and it runs once more.
    if (before == 0)
        emit VLORV32checkDB();
}

void MessageSystem::onVLORV32CheckDatabase()
{
    for (;;)
    {
        const tagDayTime now = currentDateAndTime();
        qint32 seen = 0;
        {
            std::lock_guard<std::mutex> lock(m_noticeMutex);
            seen = m_notices;
        }
        ++m_passes;
        resendNewDbMessages(now);
        if (m_pending.empty())
            m_windowEnd = m_windowFallback;
        const std::list<CMessageList> pending = std::move(m_pending);
        m_pending.clear();
        for (const CMessageList& row : pending)
        {
            // One substitution, so a marker inside the message text stays as it is.
            const QString text = QString("%1 (%2)").arg(
                QString::fromUtf8(row.text, static_cast<int>(strnlen(row.text, sizeof row.text))),
                QString::number(row.number));
            emit sendAlert(buildAlertMessage(row.type, QString(), text, 0, QString::number(row.number)));
        }
        std::lock_guard<std::mutex> lock(m_noticeMutex);
        if (m_notices == seen)
        {
            m_notices = 0;
            return;
        }
    }
}

void MessageSystem::resendNewDbMessages(const tagDayTime& now)
{
    const tagDayTime start{m_windowEnd.date, m_windowEnd.ms + 1};
    m_windowStart = m_windowFallback = start;
    m_windowEnd = now;
    m_pending = m_poster ? m_poster->getMessageList(start.date, start.ms, now.date, now.ms)
                         : std::list<CMessageList>();
    dropDisabledMessages();
}

void MessageSystem::dropDisabledMessages()
{
    tagDisabledPopup* popups = nullptr;
    int count = 0;
    if (CMessageHistory(m_database).readDisabledPopups(kUserName, &popups, &count) != 0 || count == 0)
    {
        std::free(popups);
        return;
    }
    m_pending.remove_if(
        [&](const CMessageList& row)
        {
            for (int i = 0; i < count; ++i)
                if (popups[i].type == row.type && popups[i].number == row.number)
                    return true;
            return false;
        });
    std::free(popups);
}

void MessageSystem::puMessage(const QByteArray& datagram)
{
    const QString message = QString::fromLatin1(datagram).trimmed();
    const QStringList pieces = message.split(',');
    if (message.contains("VX"))
        puMessageByKeys(pieces, message);
    else
        puMessageByPosition(pieces);
}

void MessageSystem::puMessageByPosition(const QStringList& pieces)
{
    if (pieces.size() < 6)
    {
        qDebug() << "PU Message format not correct. Msg is:" << pieces.join(',');
        return;
    }
    const QString text = pieces.at(4);
    const QString id = pieces.size() >= 7 ? pieces.at(6) : makeMessageId(text);
    emit sendAlert(buildAlertMessage(pieces.at(3).trimmed().toInt(), pieces.at(5), text,
                                     receivedTime(pieces.at(2)), id));
}

void MessageSystem::puMessageByKeys(const QStringList& pieces, const QString& message)
{
    QStringList values;
    for (const QString& piece : pieces)
    {
        if (!piece.contains('='))
            continue;
        QString value = valueOf(piece);
        if (piece.contains("LEVEL="))
        {
            const int level = value.toInt();
            if (level <= 2)
                value.replace(0, 1, QString::number(level + 1));
        }
        else if (piece.contains("MSG="))
        {
            value = "(Helmcon) " + value;
        }
        values << value;
    }
    if (values.size() < 3)
    {
        qDebug() << "PU Message format not correct. Msg is:" << message;
        return;
    }
    const QString text = values.at(2);
    emit sendAlert(buildAlertMessage(values.at(1).toInt(), QString(), text, receivedTime(values.at(0)),
                                     makeMessageId(text)));
}

void MessageSystem::HandleAlertResponse(const QStringList& answer)
{
    if (answer.size() < 3)
    {
        qDebug() << "MessageSystem::HandleAlertResponse(): answer needs id, value and flag:" << answer;
        return;
    }
    const QString id = valueOf(answer.at(0));
    const int value = valueOf(answer.at(1)).toInt();
    const int flag = valueOf(answer.at(2)).toInt();

    QString gateText;
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        gateText = m_gateHash.value(id);
    }
    if (gateText.isEmpty())
    {
        qDebug() << "MessageSystem::HandleAlertResponse(): Warning: Message does not exist inn gate hash. "
                    "Callback "
                    "not registered.";
        QString unknownId;
        raiseAlert(unknownId, 2, "Tarvex", "Message does not exist inn gate hash. Callback not registered.");
        return;
    }
    if (flag == 1)
        storeDisabledPopup(id, gateText);
    for (AlertCallback& callback : CallbackObserver::instance()->takeCallbacks(id))
    {
        int copy = value;
        callback(copy);
    }
    std::lock_guard<std::mutex> lock(m_gateMutex);
    m_gateHash.remove(id);
}

void MessageSystem::storeDisabledPopup(const QString& id, const QString& gateText)
{
    const QStringList pieces = gateText.split(',');
    tagDisabledPopup popup{};
    popup.type = valueOf(pieces.value(4)).toInt();
    popup.number = id.toInt();
    // Cut within the column on a character boundary.
    const std::string message =
        utf8Prefix(valueOf(pieces.value(6)).toUtf8().toStdString(), sizeof popup.message - 1);
    std::memcpy(popup.message, message.data(), message.size());
    CMessageHistory(m_database).insertDisabledPopup(kUserName, popup);
}
