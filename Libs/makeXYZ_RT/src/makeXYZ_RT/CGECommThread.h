#pragma once
// The grid engine's communication object: a socket to the grid engine whose errors are logged.

#include "makeXYZ_RT/CGridEngineLink.h"

namespace RediVaz_Ov
{

class CGECommThread : public CGridEngineLink
{
    Q_OBJECT

public:
    explicit CGECommThread(QObject* parent = nullptr) : CGridEngineLink(parent) {}

public slots:
    void error(QAbstractSocket::SocketError socketError);
    void hostFound() { recordHostFound(); }
    void isConnected() { recordConnected(); }

protected:
    void wireSocket(QTcpSocket& socket) override;
};

} // namespace RediVaz_Ov
