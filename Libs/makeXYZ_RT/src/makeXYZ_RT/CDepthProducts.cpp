#include "makeXYZ_RT/CDepthProducts.h"

#include "makeXYZ_RT/CHQRX_Main.h"
#include "makeXYZ_RT/DepthSentences.h"

#include "db/CGetToken.h"
#include "net/CUDPClient.h"
#include "util/NmeaTalkers.h"

#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QString>

#include <boost/system/system_error.hpp>

namespace
{

const char* kLoopback = "127.0.0.1";

std::int64_t systemClockMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::string readTalkerToken()
{
    return CGetToken::instance().getTokValueStr("MAKEXYZ_NMEA_TID");
}

} // namespace

CDepthProducts::CDepthProducts(Clock clock, TokenReader talkerToken)
    : m_clock(clock ? std::move(clock) : Clock(systemClockMs)),
      m_talkerToken(talkerToken ? std::move(talkerToken) : TokenReader(readTalkerToken))
{
}

CDepthProducts::~CDepthProducts() = default;

bool CDepthProducts::sendVLORV31Once(std::uint16_t model, std::uint8_t serial, const tagFanView* fans,
                                     int count)
{
    const std::int64_t now = m_clock();
    if (!m_vlorvGate.due(now))
        return false;
    m_vlorvGate.restart(now);
    sendVLORV31Local(depthsentences::buildVLORV31Sentence(model, serial, fans, count));
    return true;
}

void CDepthProducts::sendVLORV31Local(const std::string& text)
{
    handToMain("$VLORV_31", text);
    sendUdp(m_pEdgeSocket, EDGE_PORT, text);
}

bool CDepthProducts::sendNmeaDepthSentences(std::uint16_t model, const tagFanView& fan, int fanIndex,
                                            bool dualHead)
{
    const std::int64_t now = m_clock();
    if (!m_depthGate.due(now))
        return false;
    if (!dualHead || fanIndex == 1)
        m_depthGate.restart(now);
    const std::string name = talker(model);
    sendNmeaDepthLocal(depthsentences::buildDptSentence(name, fan),
                       depthsentences::buildDbsSentence(name, fan), fanIndex);
    return true;
}

void CDepthProducts::sendNmeaDepthLocal(const std::string& dpt, const std::string& dbs, int fanIndex)
{
    handToMain(fanIndex == 0 ? "$DPT0" : "$DPT1", dpt);
    sendUdp(m_pDepthSocket, DEPTH_PORT, dpt);
    handToMain(fanIndex == 0 ? "$DBS0" : "$DBS1", dbs);
    sendUdp(m_pDepthSocket, DEPTH_PORT, dbs);
    sendUdp(m_pCopySocket, DEPTH_COPY_PORT, dpt);
}

std::string CDepthProducts::talker(std::uint16_t model)
{
    if (!m_talkerTokenValue)
        m_talkerTokenValue = m_talkerToken();
    return sounder::nmeaTalker(*m_talkerTokenValue, model);
}

void CDepthProducts::sendUdp(std::unique_ptr<ua::pusockudp::CUDPClient>& socket, int port,
                             const std::string& text)
{
    try
    {
        if (!socket)
            socket = std::make_unique<ua::pusockudp::CUDPClient>(m_io, kLoopback, std::to_string(port));
        socket->send(text);
    }
    catch (const boost::system::system_error& error)
    {
        qWarning().noquote() << QString("CDepthProducts: sending to %1:%2 failed: %3")
                                    .arg(kLoopback)
                                    .arg(port)
                                    .arg(QString::fromLocal8Bit(error.what()));
    }
}

void CDepthProducts::handToMain(const char* type, const std::string& text)
{
    if (m_pMain)
        m_pMain->datagramSubscrArrived(QString::fromLatin1(type), QByteArray(text.data(), int(text.size())));
}
