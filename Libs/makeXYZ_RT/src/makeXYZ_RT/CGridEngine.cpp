#include "makeXYZ_RT/CGridEngine.h"

#include "makeXYZ_RT/CGridEngineTCP.h"

#include <QDebug>
#include <QTcpSocket>

void CGridEngine::ShutdownGE()
{
    qDebug().noquote() << "Shutting down GE Socket";
    if (m_pShared)
        m_pShared.reset();
    else
        closeSocket();
}

void CGridEngine::wireSocket(QTcpSocket& socket)
{
    connect(&socket, &QTcpSocket::hostFound, this, &CGridEngine::hostFound);
    connect(&socket, &QTcpSocket::connected, this, &CGridEngine::isConnected);
    connect(&socket, &QTcpSocket::errorOccurred, this, &CGridEngine::error);
}
