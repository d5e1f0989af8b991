#include "makeXYZ_RT/CTcpClient.h"

#include <QDebug>
#include <QTcpSocket>

namespace
{

void logLine(const QString& text)
{
    qDebug().noquote() << text;
}

} // namespace

CTcpClient::CTcpClient(qintptr descriptor, QObject* parent) : QObject(parent), m_iDescriptor(descriptor) {}

void CTcpClient::process()
{
    m_pSocket = new QTcpSocket(this);
    if (!m_pSocket->setSocketDescriptor(m_iDescriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite))
    {
        logLine("CTcpClient::process - WARNING - socket desc failed");
        return;
    }
    if (!m_pSocket->waitForConnected(CONNECT_WAIT_MS))
    {
        logLine("CTcpClient::process - ERROR - Could not connect to socket");
        return;
    }
    logLine(QString("CTcpClient::process - INFO - Connectet to %1- Thread started").arg(m_iDescriptor));
    connect(m_pSocket, &QTcpSocket::readyRead, this, &CTcpClient::readSocketData);
    connect(m_pSocket, &QTcpSocket::disconnected, this, &CTcpClient::disconnected);
}

void CTcpClient::disconnected()
{
    logLine(QString("CTcpClient::disconnected - INFO - tcp%1 is closing").arg(m_iDescriptor));
    emit finished();
}

void CTcpClient::readSocketData()
{
    if (m_pSocket)
        emit socketData(m_iDescriptor, m_pSocket->readAll());
}

void CTcpClient::connected()
{
    logLine("CTcpClient::connected");
}

void CTcpClient::socketError(QAbstractSocket::SocketError error)
{
    const QString text = m_pSocket ? m_pSocket->errorString() : QString();
    logLine(QString("CTcpClient::socketError -%1 %2").arg(int(error)).arg(text));
    emit finished();
}

void CTcpClient::socketStateChanged(QAbstractSocket::SocketState state)
{
    logLine(QString("CTcpClient::socketStateChanged - INFO -%1new socket state%2")
                .arg(m_iDescriptor)
                .arg(int(state)));
}

void CTcpClient::writeData(const char* data, int length)
{
    if (!m_pSocket || m_pSocket->state() != QAbstractSocket::ConnectedState || !data || length <= 0)
        return;
    m_pSocket->write(data, length);
    m_pSocket->waitForBytesWritten(WRITE_WAIT_MS);
}
