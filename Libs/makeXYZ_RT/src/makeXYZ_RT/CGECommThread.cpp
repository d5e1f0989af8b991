#include "makeXYZ_RT/CGECommThread.h"

#include <QDebug>
#include <QTcpSocket>

namespace RediVaz_Ov
{

void CGECommThread::error(QAbstractSocket::SocketError socketError)
{
    recordError(socketError);
    qDebug().noquote() << "RediVaz_Ov::CGECommThread():error(): Socket error occured " + errorText();
}

void CGECommThread::wireSocket(QTcpSocket& socket)
{
    connect(&socket, &QTcpSocket::hostFound, this, &CGECommThread::hostFound);
    connect(&socket, &QTcpSocket::connected, this, &CGECommThread::isConnected);
    connect(&socket, &QTcpSocket::errorOccurred, this, &CGECommThread::error);
}

} // namespace RediVaz_Ov
