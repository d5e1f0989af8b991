#pragma once
// A TCP relay server: every client gets what SendData hands over, and what a client sends comes
// back as relaySocketData. Each client runs on a thread of its own.
//
// SendData copies the data into the process-wide buffer and hands every client a pointer into
// it; it returns only when each client has taken the bytes (blocking delivery), so the buffer
// is never overwritten while a client still writes from it. Call it from any thread except a
// client's.
//
// Threads: the server and its client list belong to the thread it was created on;
// s_sendMutex guards the shared buffer and the connections to the clients' writeData.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QTcpServer>

#include <memory>
#include <vector>

class CTcpClient;
class QThread;

class TCPServer : public QTcpServer
{
    Q_OBJECT

public:
    static constexpr int BUFFER_SIZE = 16 * 1024 * 1024;
    static constexpr int MAX_DATA = 16777184; // SendData takes less than this

    explicit TCPServer(QObject* parent = nullptr);
    ~TCPServer() override;

    int clientCount() const { return m_iClients; }

signals:
    void writeData(const char* data, int length);
    void relaySocketData(int descriptor, QByteArray data);

public slots:
    void SendData(QByteArray data);
    void SocketData(int descriptor, QByteArray data);
    void addClient();
    void removeClient();
    void newTcpConnection();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct tagClientRun
    {
        int id;
        CTcpClient* client;
        QThread* thread;
    };
    void endClient(int id);
    void stopRun(const tagClientRun& run);

    static QMutex s_sendMutex;
    static std::unique_ptr<char[]> s_buffer; // BUFFER_SIZE bytes, guarded by s_sendMutex

    QList<qintptr> m_pending; // accepted, not yet handed to a client
    std::vector<tagClientRun> m_runs;
    int m_iClients = 0;
    int m_iLastRunId = 0;
};
