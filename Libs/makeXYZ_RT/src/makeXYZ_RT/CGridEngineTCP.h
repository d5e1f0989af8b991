#pragma once
// A grid-engine connection object; a process may share one among its grid-engine clients.

#include "makeXYZ_RT/CGridEngineLink.h"

class CGridEngineTCP : public CGridEngineLink
{
    Q_OBJECT

public:
    explicit CGridEngineTCP(QObject* parent = nullptr) : CGridEngineLink(parent) {}

public slots:
    void error(QAbstractSocket::SocketError socketError) { recordError(socketError); }
    void hostFound() { recordHostFound(); }
    void connected() { recordConnected(); }

protected:
    void wireSocket(QTcpSocket& socket) override;
};
