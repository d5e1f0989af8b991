#pragma once

#include "CDomDocument.h"

#include <QByteArray>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class CNimbaraConnector;
class QTcpServer;
class QTcpSocket;
class QUdpSocket;

// Stands in ashore for a sounder's processing unit: accepts command and telnet connections,
// acknowledges command datagrams, hands out the unit's XML description and sends its broadcast
// and status datagrams on this machine; telnet traffic and parameter datagrams go back to the
// vessel through the cloud connector. Lives in one Qt thread; all slots run there, unlocked.
// A command or telnet client whose unsent bytes would pass the client backlog limit
// (QRX_TCP_CLIENT_BACKLOG, as for the program's TCP broadcast server) is dropped and logged.
class CPuLandEmulator : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kDefaultCommandPort = 2012;
    static constexpr quint16 kTelnetPortOffset = 1300;
    static constexpr quint16 kLocalDatagramPort = 1999;
    static constexpr int kPortAttempts = 8;
    static constexpr quint32 kMinDatagram = 8;
    // A broadcast binary carries the command port as 16 bits at this offset; a shorter one is
    // stored but neither read nor rewritten.
    static constexpr int kBroadcastPortOffset = 24;
    static constexpr int kMinBroadcastBinary = kBroadcastPortOffset + 2;
    static constexpr quint32 kMaxDatagram = 0x4FFFF;

    // The connector may be null (nothing is uploaded); it must outlive the emulator.
    CPuLandEmulator(const QString& name, CNimbaraConnector* connector, QObject* parent = nullptr);
    ~CPuLandEmulator() override;

    static QByteArray makeDatagram(quint16 modelCode, quint8 systemId, const QString& type,
                                   const QString& text);
    static QString ageText(qint64 milliseconds, bool fresh);

    void setTcpServerPort(quint16 port);
    void setTelnetServerPort(quint16 port);
    qint64 writeDatagram(const QByteArray& bytes);
    void processTheDatagram(QTcpSocket* client, const QByteArray& datagram);

    quint16 commandPort() const { return m_cmdPort; }
    quint16 telnetPort() const;
    QHostAddress listenAddress() const;
    QByteArray broadcastDatagram() const { return m_broadcast; }
    const QDomDocument& xmlDescription() const { return m_xml; }

signals:
    // A description or an update that was not taken in: the slot ("setXml", "updateXml"), the
    // parser's or the check's message, and where in the text.
    void xmlRefused(const QString& operation, const QString& message, int line, int column);

public slots:
    void setBroadcastBinary(const QByteArray& bytes);
    void setIpuBinary(const QByteArray& bytes);
    void setXml(const QString& text);
    void updateXml(const QString& text);
    void setBist(const QByteArray& bytes);
    void updateTelnet(const QByteArray& bytes);
    void newTcpConnection();
    void socketReadyRead();
    void socketdisconnected();
    void onBroadcastTimeout();
    void newTelnetConnection();
    void socketTelnetReadyRead();
    void socketTelnetdisconnected();

private:
    QByteArray makeOwnDatagram(const QString& type, const QString& text) const;
    QByteArray acknowledgement(const QByteArray& datagram) const;
    void sendLocal(const QByteArray& bytes);
    void sendToCommandClients(const QByteArray& bytes);
    void sendToClients(const QList<QTcpSocket*>& clients, const QByteArray& bytes);
    qint64 writeBounded(QTcpSocket* client, const QByteArray& bytes);
    void refuseXml(const char* operation, const QString& message, int line, int column);
    void uploadTelnet(const QString& message);
    void upload(int kind, const QByteArray& payload);
    void closeMalformed(QTcpSocket* client, quint32 length);
    static QString clientName(const QTcpSocket* client);
    static qint64 ageOf(const std::optional<QElapsedTimer>& clock);

    QByteArray m_broadcast;
    QByteArray m_ipu;
    quint16 m_cmdPort = 0;
    quint16 m_modelCode = 0;
    quint8 m_systemId = 0;
    QTcpServer* m_cmdServer;
    QTcpServer* m_telnetServer;
    QUdpSocket* m_localSocket; // bound to the listen address, never to every interface
    QList<QTcpSocket*> m_cmdClients;
    QList<QTcpSocket*> m_telnetClients;
    QHash<QTcpSocket*, QByteArray> m_receiveBuffers; // bytes of a datagram not yet complete
    CNimbaraConnector* m_connector;
    QDomDocument m_xml;
    QHash<int, QString> m_edgeFiles;
    qint64 m_clientBacklog; // bytes a client may leave unsent (QRX_TCP_CLIENT_BACKLOG)
    std::optional<QElapsedTimer> m_statusAge;
    std::optional<QElapsedTimer> m_fullXmlAge;
    std::optional<QElapsedTimer> m_xmlUpdateAge;
    QString m_name;
};
