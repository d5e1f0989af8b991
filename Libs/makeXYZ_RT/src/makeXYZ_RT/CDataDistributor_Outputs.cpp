// The distributor's outputs: the main application, the numerical display and the edge port.
#include "makeXYZ_RT/CDataDistributor.h"

#include "makeXYZ_RT/DistributorLogger.h"
#include "net/CTcpServer.h"

#include <log4cplus/loggingmacros.h>

#include <string>

qlonglong CDataDistributor::sendMessageMainApp(QByteArray data, CDataDistributor::EProtocolType protocol,
                                               bool)
{
    if (!m_bStarted)
        return 0;
    if (m_uMainAppPort == 0)
        return -2;
    if (data.isEmpty() || m_bStopped)
        return 0;
    switch (protocol)
    {
    case PROTOCOL_UDP:
    {
        if (data.size() >= MAX_UDP_DATAGRAM)
            return 0;
        const qint64 sent = m_sendQueue.postShared(m_mainApp, data); // held once for both destinations
        sendMessageEdge(data, DATA_MAIN_APP);
        return sent;
    }
    case PROTOCOL_PORT_SENDER:
    {
        std::lock_guard<std::mutex> lock(m_portSenderLock);
        if (m_pPortSender)
            m_pPortSender->write(std::string(data.constData(), static_cast<std::size_t>(data.size())));
        return 0;
    }
    case PROTOCOL_GATEWAY:
        // The upload ends on the distributor's thread; past its bound the data is dropped and counted.
        if (m_pGateway)
            m_pGateway->post(data);
        return 0;
    default:
        return 0;
    }
}

qlonglong CDataDistributor::sendMessageNumDisp(QByteArray data, CDataDistributor::EProtocolType protocol,
                                               bool bAscii)
{
    if (!m_bStarted)
        return 0;
    if (data.isEmpty() || m_bStopped || protocol != PROTOCOL_UDP)
        return 0;
    CUdpDestination& destination = bAscii ? m_numDispAscii : m_numDispBinary;
    const qint64 sent = m_sendQueue.postShared(destination, data); // held once for both destinations
    sendMessageEdge(data, DATA_NUM_DISP);
    return sent;
}

qlonglong CDataDistributor::sendMessageEdge(QByteArray data, CDataDistributor::EDataType)
{
    return m_sendQueue.post(m_edge, data);
}
