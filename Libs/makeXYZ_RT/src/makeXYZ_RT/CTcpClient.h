#pragma once
// One connection of the TCP relay (TCPServer): wraps an accepted descriptor, passes what the
// peer sends on as socketData and writes what the relay hands it.
//
// Threads: lives on a thread of its own (the relay starts one per client); every slot runs there.

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>

class QTcpSocket;

class CTcpClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int CONNECT_WAIT_MS = 1000;
    static constexpr int WRITE_WAIT_MS = 30000;

    explicit CTcpClient(qintptr descriptor, QObject* parent = nullptr);
    qintptr descriptor() const { return m_iDescriptor; }

signals:
    void finished();
    void socketData(qintptr descriptor, QByteArray data);

public slots:
    void process();
    void disconnected();
    void readSocketData();
    void connected();
    void socketError(QAbstractSocket::SocketError error);
    void socketStateChanged(QAbstractSocket::SocketState state);
    void writeData(const char* data, int length);

private:
    const qintptr m_iDescriptor;
    QTcpSocket* m_pSocket = nullptr; // child of this object
};
