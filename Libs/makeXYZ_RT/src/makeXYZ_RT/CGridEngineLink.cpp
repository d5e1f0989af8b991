#include "makeXYZ_RT/CGridEngineLink.h"

#include <QTcpSocket>

void CGridEngineLink::connectToGridEngine(const QString& host, quint16 port)
{
    closeSocket();
    m_pSocket = new QTcpSocket(this);
    wireSocket(*m_pSocket);
    m_pSocket->connectToHost(host, port);
}

void CGridEngineLink::recordError(QAbstractSocket::SocketError error)
{
    m_iError = int(error);
    m_strError = m_pSocket ? m_pSocket->errorString() : QString();
}

void CGridEngineLink::recordConnected()
{
    m_bConnected = true;
    if (m_pSocket)
        m_pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void CGridEngineLink::closeSocket()
{
    if (!m_pSocket)
        return;
    m_pSocket->disconnect(this);
    m_pSocket->close();
    m_pSocket->deleteLater();
    m_pSocket = nullptr;
    m_bConnected = false;
}
