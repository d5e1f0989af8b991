#pragma once
// The socket and connection state that the grid-engine client classes share: what the socket
// reported (host found, connected, the last error) as their slots record it. A connected link
// switches the socket's low-delay option on.
//
// Threads: belongs to the thread it was created on; the socket's signals arrive there.

#include <QAbstractSocket>
#include <QObject>
#include <QString>

class QTcpSocket;

class CGridEngineLink : public QObject
{
    Q_OBJECT

public:
    static constexpr int NO_ERROR_CODE = -1;

    explicit CGridEngineLink(QObject* parent = nullptr) : QObject(parent) {}

    // Opens a socket of this object's to the grid engine; its reports reach the subclass's slots.
    void connectToGridEngine(const QString& host, quint16 port);
    QTcpSocket* socket() const { return m_pSocket; }

    bool hostWasFound() const { return m_bHostFound; }
    bool linkConnected() const { return m_bConnected; }
    int errorCode() const { return m_iError; }
    const QString& errorText() const { return m_strError; }

protected:
    // Connects the socket's hostFound, connected and errorOccurred signals to the subclass's slots.
    virtual void wireSocket(QTcpSocket& socket) = 0;
    void recordError(QAbstractSocket::SocketError error);
    void recordHostFound() { m_bHostFound = true; }
    void recordConnected();
    // Closes the socket and deletes it later; no-op without one.
    void closeSocket();

private:
    QTcpSocket* m_pSocket = nullptr; // child of this object
    bool m_bHostFound = false;
    bool m_bConnected = false;
    int m_iError = NO_ERROR_CODE;
    QString m_strError;
};
