#pragma once
// A grid-engine client: a socket of its own, or the process's shared connection object.

#include "makeXYZ_RT/CGridEngineLink.h"

#include <memory>

class CGridEngineTCP;

class CGridEngine : public CGridEngineLink
{
    Q_OBJECT

public:
    explicit CGridEngine(QObject* parent = nullptr) : CGridEngineLink(parent) {}

    // Uses the process's connection object instead of a socket of its own.
    void useSharedConnection(std::shared_ptr<CGridEngineTCP> connection)
    {
        m_pShared = std::move(connection);
    }
    bool usesSharedConnection() const { return bool(m_pShared); }

signals:
    void GEFinished();

public slots:
    // Releases the shared connection when it uses one, else closes its socket.
    void ShutdownGE();
    void error(QAbstractSocket::SocketError socketError) { recordError(socketError); }
    void hostFound() { recordHostFound(); }
    void isConnected() { recordConnected(); }
    void GEFinishedCannon() { emit GEFinished(); }

protected:
    void wireSocket(QTcpSocket& socket) override;

private:
    std::shared_ptr<CGridEngineTCP> m_pShared;
};
