#include "makeXYZ_RT/CGridEngineTCP.h"

#include <QTcpSocket>

void CGridEngineTCP::wireSocket(QTcpSocket& socket)
{
    connect(&socket, &QTcpSocket::hostFound, this, &CGridEngineTCP::hostFound);
    connect(&socket, &QTcpSocket::connected, this, &CGridEngineTCP::connected);
    connect(&socket, &QTcpSocket::errorOccurred, this, &CGridEngineTCP::error);
}
