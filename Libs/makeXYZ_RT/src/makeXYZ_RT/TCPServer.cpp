#include "makeXYZ_RT/TCPServer.h"

#include "makeXYZ_RT/CTcpClient.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <cstring>

QMutex TCPServer::s_sendMutex;
std::unique_ptr<char[]> TCPServer::s_buffer;

TCPServer::TCPServer(QObject* parent) : QTcpServer(parent)
{
    qRegisterMetaType<const char*>("const char*");
    qRegisterMetaType<qintptr>("qintptr");
}

TCPServer::~TCPServer()
{
    for (const tagClientRun& run : m_runs)
        stopRun(run);
}

void TCPServer::incomingConnection(qintptr descriptor)
{
    m_pending.append(descriptor);
    newTcpConnection();
}

void TCPServer::newTcpConnection()
{
    while (!m_pending.isEmpty())
    {
        const qintptr descriptor = m_pending.takeFirst();
        auto* client = new CTcpClient(descriptor);
        const QString name = QString::number(descriptor);
        client->setObjectName(name);
        auto* thread = new QThread(this);
        thread->setObjectName(QStringLiteral("relay-client"));
        client->moveToThread(thread);
        connect(thread, &QThread::started, client, &CTcpClient::process);
        connect(client, &CTcpClient::socketData, this,
                [this](qintptr from, QByteArray data) { SocketData(int(from), data); });
        const int id = ++m_iLastRunId;
        connect(client, &CTcpClient::finished, this, [this, id] { endClient(id); });
        {
            QMutexLocker lock(&s_sendMutex);
            connect(this, &TCPServer::writeData, client, &CTcpClient::writeData,
                    Qt::BlockingQueuedConnection);
        }
        m_runs.push_back({id, client, thread});
        addClient();
        thread->start();
        qDebug().noquote() << "::newTcpConnection - socket:" + name;
    }
}

void TCPServer::SendData(QByteArray data)
{
    if (data.size() >= MAX_DATA)
        return;
    QMutexLocker lock(&s_sendMutex);
    if (!s_buffer)
        s_buffer = std::make_unique<char[]>(BUFFER_SIZE);
    std::memcpy(s_buffer.get(), data.constData(), std::size_t(data.size()));
    emit writeData(s_buffer.get(), data.size());
}

void TCPServer::SocketData(int descriptor, QByteArray data)
{
    emit relaySocketData(descriptor, data);
}

void TCPServer::addClient()
{
    ++m_iClients;
}

void TCPServer::removeClient()
{
    --m_iClients;
}

void TCPServer::endClient(int id)
{
    // A client may announce its end twice (error, then disconnect): the second finds no run.
    const auto at =
        std::find_if(m_runs.begin(), m_runs.end(), [id](const tagClientRun& run) { return run.id == id; });
    if (at == m_runs.end())
        return;
    const tagClientRun run = *at;
    m_runs.erase(at);
    stopRun(run);
    removeClient();
}

void TCPServer::stopRun(const tagClientRun& run)
{
    {
        // No delivery may wait on a thread that is about to stop.
        QMutexLocker lock(&s_sendMutex);
        disconnect(this, &TCPServer::writeData, run.client, &CTcpClient::writeData);
    }
    run.thread->quit();
    run.thread->wait();
    delete run.client;
    delete run.thread;
}
