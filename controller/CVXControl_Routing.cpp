// Routing of signals to the local send sockets.
#include "controller/CQDatagram.h"
#include "controller/CVXControl.h"
#include "controller/ControllerSignalIds.h"
#include "makeXYZ_RT/CDataDistributor.h"
#include "net/CUDPClient.h"
#include "util/Utils.h"

#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace
{

std::unique_ptr<char[]> copyBytes(const char* data, int len)
{
    if (data == nullptr || len < 1)
        return nullptr;
    std::unique_ptr<char[]> copy(new char[len]);
    std::memcpy(copy.get(), data, len);
    return copy;
}

std::string bytesOf(const CORVSignal& signal)
{
    if (signal.data() == nullptr || signal.dataLen() < 1)
        return std::string();
    return std::string(signal.data(), signal.dataLen());
}

} // namespace

void CVXControl::openSendSocket(int32_t socketId, int port)
{
    tagSendSocket socket;
    socket.iSocketId = socketId;
    socket.iPort = port;
    socket.iReadWrite = 1;
    try
    {
        socket.pSender = std::make_unique<ua::pusockudp::CUDPClient>(*m_pNetworkIo, "127.0.0.1", std::to_string(port));
    }
    catch (const std::exception& e)
    {
        LOG4CPLUS_ERROR(m_logger, "CVXControl::openSendSocket Standard exception: " << e.what());
    }
    if (socketId == sendsock::DISTRIBUTION)
        m_pDistributionSender = socket.pSender.get();
    m_lstSendSockets.push_back(std::move(socket));
}

void CVXControl::fillRoutes()
{
    using namespace qrxsig;
    static const tagEventRoute FIXED_ROUTES[] = {
        {VLORV_4, tagEventRoute::SEND_NOW, 0, sendsock::GUI_STATE},
        {VLORV_39, tagEventRoute::SEND_NOW, 0, sendsock::GUI_STATE},
        {VLORV_48, tagEventRoute::SEND_NOW, 0, sendsock::GUI_STATE},
        {VLORV_751, tagEventRoute::SEND_NOW, 0, sendsock::EDGE},
        {VLORV_753, tagEventRoute::SEND_NOW, 0, sendsock::EDGE},
        {Q_DATAGRAM, tagEventRoute::SEND_NOW, 0, sendsock::EDGE},
        {VXX_OP_RUNTIME, tagEventRoute::SEND_NOW, 0, sendsock::EDGE},
        {VLORV_1, tagEventRoute::SEND_NOW, 0, sendsock::MAIN_APP},
        {VLORV_6, tagEventRoute::SEND_NOW, 0, sendsock::MAIN_APP},
        {VLORV_7, tagEventRoute::SEND_NOW, 0, sendsock::MAIN_APP},
        {VLORV_25, tagEventRoute::SEND_NOW, 0, sendsock::MAIN_APP},
        {Q_DATAGRAM, tagEventRoute::SEND_NOW, 0, sendsock::ALERT},
    };
    // A repeated database read replaces the table: appending would send every routed text twice.
    m_lstRoutes.assign(std::begin(FIXED_ROUTES), std::end(FIXED_ROUTES));
}

tagSendSocket* CVXControl::findSendSocket(int32_t socketId)
{
    for (tagSendSocket& socket : m_lstSendSockets)
        if (socket.iSocketId == socketId)
            return &socket;
    return nullptr;
}

void CVXControl::routeText(int id, const std::string& text)
{
    auto* signal = new CORVSignal(id, this, copyBytes(text.data(), static_cast<int>(text.size())),
                                  static_cast<int>(text.size()));
    routeSignal(signal);
}

void CVXControl::routeSignal(CORVSignal*& signal)
{
    if (signal == nullptr)
        return;
    if (signal->m_bTimeSignal)
    {
        routeTimeSignal(signal);
        return;
    }
    if (m_pDataDistributor && signal->data() != nullptr && signal->dataLen() >= 5 && signal->data()[4] == '#')
        m_pDataDistributor->datagramArrived(signal);
    const int id = signal->getSignalId();
    const auto matching = std::count_if(m_lstRoutes.begin(), m_lstRoutes.end(),
                                        [id](const tagEventRoute& route) { return route.iEventId == id; });
    std::size_t position = 0;
    if (matching == 1)
    {
        sendRoutedSignal(*signal, position);
    }
    else
    {
        for (long i = 0; i < matching; ++i)
        {
            CORVSignal copy(*signal);
            sendRoutedSignal(copy, position);
        }
    }
    delete signal;
    signal = nullptr;
}

void CVXControl::routeTimeSignal(CORVSignal*& signal)
{
    const auto socketId = static_cast<int32_t>(signal->userKey());
    tagSendSocket* socket = findSendSocket(socketId);
    if (socket != nullptr && socket->pSender)
    {
        traceData("\n\tTimout EvId = %u sent to socket id = %u\n\r", signal->getSignalId(), socketId);
        try
        {
            socket->pSender->send(bytesOf(*signal));
        }
        catch (const std::exception& e)
        {
            LOG4CPLUS_ERROR(m_logger, "CVXControl::routeSignal Standard exception: " << e.what());
        }
        catch (...)
        {
            LOG4CPLUS_ERROR(m_logger, "CVXControl::routeSignal Unknown exception");
        }
    }
    delete signal;
    signal = nullptr;
}

void CVXControl::sendRoutedSignal(CORVSignal& signal, std::size_t& position)
{
    const int id = signal.getSignalId();
    while (position < m_lstRoutes.size() && m_lstRoutes[position].iEventId != id)
        ++position;
    if (position == m_lstRoutes.size())
        return;
    const tagEventRoute route = m_lstRoutes[position++];
    tagSendSocket* socket = findSendSocket(route.iSocketId);
    if (socket == nullptr || !socket->pSender)
    {
        traceData("\n\tEvId = %u. Socket id = %u not open.\n\r", id, route.iSocketId);
        return;
    }
    // A failed send loses this route's datagram only; the other routes still go.
    try
    {
        switch (route.iSendMode)
        {
        case tagEventRoute::SEND_NOW:
            sendByRoute(signal, route, *socket);
            break;
        case tagEventRoute::SEND_REPEAT:
        {
            // The data now belong to the timer.
            const int len = signal.dataLen();
            startRepeatSend(id, signal.takeData(), len, route);
            break;
        }
        case tagEventRoute::SEND_NOW_AND_REPEAT:
            sendByRoute(signal, route, *socket);
            startRepeatSend(id, copyBytes(signal.data(), signal.dataLen()), signal.dataLen(), route);
            break;
        default:
            break;
        }
    }
    catch (const std::exception& e)
    {
        LOG4CPLUS_ERROR(m_logger, "CVXControl::sendRoutedSignal Standard exception: " << e.what());
    }
    catch (...)
    {
        LOG4CPLUS_ERROR(m_logger, "CVXControl::sendRoutedSignal Unknown exception");
    }
}

void CVXControl::sendByRoute(CORVSignal& signal, const tagEventRoute& route, tagSendSocket& socket)
{
    const int id = signal.getSignalId();
    if (socket.pSender.get() == m_pDistributionSender)
    {
        if ((id == VXX_WATER_COLUMN && !m_bWcDisplay) || (id == VXX_STAVE && !m_bStaveDisplay))
            return;
    }
    if (id == qrxsig::Q_DATAGRAM)
    {
        const int16_t kind = CQDatagram::kind(signal.data(), signal.dataLen() > 0 ? signal.dataLen() : 0);
        if (kind == CQDatagram::KIND_STANDARD)
            traceData("\n\tEvId = %u sent to socket id = %u  Standard Q-datagram\n\r", id, route.iSocketId);
        else if (kind == CQDatagram::KIND_ORIGO)
            traceData("\n\tEvId = %u sent to socket id = %u  Origo Q-datagram\n\r", id, route.iSocketId);
    }
    else
    {
        traceData("\n\tEvId = %u sent to socket id = %u\n\r", id, route.iSocketId);
    }
    socket.pSender->send(bytesOf(signal));
}

void CVXControl::startRepeatSend(int eventId, std::unique_ptr<char[]> data, int len, const tagEventRoute& route)
{
    const int periodMs = route.iRepeatSec * 1000;
    const int dataLen = data ? len : 0;
    auto* timer = new CFsmTimeSignal(_TIMEOUT, eventId, periodMs, std::move(data), dataLen);
    timer->setUserKey(static_cast<uint32_t>(route.iSocketId));
    traceTimer(timer, true, "%s", " Upd Repeating.\n");
    m_pTimer->setRepeatingTimer(timer);
}

void CVXControl::makeQDatagram(const CORVSignal& spo, double offsetX, double offsetY, bool standard)
{
    CQDatagram::tagSource source;
    source.serialNumber = m_iSerialNumber;
    source.heading = static_cast<uint16_t>(m_iHeading);
    source.vesselId = m_strVesselId;
    source.offsetX = offsetX;
    source.offsetY = offsetY;
    source.standard = standard;
    const std::string record =
        CQDatagram::build(spo.data(), spo.dataLen() > 0 ? static_cast<std::size_t>(spo.dataLen()) : 0, source);
    if (record.empty())
    {
        LOG4CPLUS_WARN(m_logger, "Position datagram too short for a position record: " << spo.dataLen()
                                                                                         << " bytes");
        return;
    }
    routeText(qrxsig::Q_DATAGRAM, record);
}
