#pragma once
// The alert facility: operator alerts for the suite's GUI as "$VLORV,470," texts to the local
// alert ports and the cloud, a gate table of the alerts the GUI may answer with their answer
// callbacks, the processing unit's messages ("$VLORV,499") turned into alerts, and the
// re-raising of new operator messages of the suite database on "$VLORV,32".
//
// One per process, made by instance() and moved to the application's main thread, where all
// its slots run; other threads reach it only through its signals (queued) and raiseAlert. The
// gate table and the notice count have a mutex each; the callback registry locks itself. The
// database window and the pending list belong to the main thread.

#include "db/CMessageHistory.h"
#include "services/CallbackObserver.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <list>
#include <mutex>

class CDBoperations;
class CMessages;

class MessageSystem : public QObject
{
    Q_OBJECT

public:
    using AlertCallback = CallbackObserver::AnswerCallback;

    // A UTC point: date as yyyymmdd and milliseconds since midnight.
    struct tagDayTime
    {
        int date = 0;
        int ms = 0;
    };

    static constexpr quint16 kAlertPort = 25035;
    static constexpr quint16 kGuiAlertPort = 4817;
    static const char* const kUserName; // "VL user"

    // The database object and poster the facility uses (default g_dbOperations and
    // g_messages); takes effect for the next instance made.
    static void useDatabase(CDBoperations* database, CMessages* poster);
    static MessageSystem* instance();
    // Deletes the instance and clears the callback registry (tests, end of a driver).
    static void destroyInstance();

    // Raises one alert; returns its id (the given one, or the MD5 id of the text), also in
    // `outId`. Any thread.
    QString raiseAlert(QString& outId, qint32 level, const QString& title, const QString& text,
                       AlertCallback callback = {}, const QString& id = QString());
    // The whole alert text, LF CR included; enters gated levels into the gate table.
    QString buildAlertMessage(qint32 level, const QString& title, const QString& text, qint64 msSince1970,
                              const QString& id);
    static QString makeMessageId(const QString& text);
    static QString activeSounder();
    static tagDayTime currentDateAndTime();
    static bool isGatedLevel(qint32 level);

    // The gate entry of an id; empty when it has none.
    QString gateEntry(const QString& id) const;
    int gateSize() const;
    // Database passes run so far.
    int databasePasses() const { return m_passes; }

signals:
    void socketMessage(const QByteArray& datagram);
    void sendAlert(const QString& text);
    void alertRespons(const QStringList& answer);
    void VLORV32checkDB();

public slots:
    void SocketReceive(const QByteArray& datagram);
    void SocketSendAlert(const QString& text);
    void HandleAlertResponse(const QStringList& answer);
    void onVLORV32CheckDatabase();

private:
    MessageSystem(CDBoperations* database, CMessages* poster);

    void noticeReceived();
    void puMessage(const QByteArray& datagram);
    void puMessageByPosition(const QStringList& pieces);
    void puMessageByKeys(const QStringList& pieces, const QString& message);
    void resendNewDbMessages(const tagDayTime& now);
    void dropDisabledMessages();
    void storeDisabledPopup(const QString& id, const QString& gateText);
    void uploadAlert(const QByteArray& bytes);

    CDBoperations* m_database;
    CMessages* m_poster;

    mutable std::mutex m_gateMutex; // guards m_gateHash
    QHash<QString, QString> m_gateHash;

    std::mutex m_noticeMutex; // guards m_notices
    qint32 m_notices = 0;

    tagDayTime m_windowStart;
    tagDayTime m_windowEnd;
    tagDayTime m_windowFallback;
    std::list<CMessageList> m_pending;
    int m_passes = 0;
};
