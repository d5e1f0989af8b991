#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Common Qt base of the objects that hand datagrams and texts to subscribers
// (the controller and the datagram subscriber).
class CBaseSubscribe : public QObject
{
    Q_OBJECT

public:
    explicit CBaseSubscribe(QObject* parent = nullptr);
    ~CBaseSubscribe() override;

    // Hands one datagram of the given type to the subscribers; the base has none.
    virtual int sendDatagram(QString type, QByteArray data);

signals:
    // Carries a text that the receiver writes to its log file.
    void msgToLogfile(QString msg);

protected:
    QString m_strName;
    bool m_bFlag = false;
};
