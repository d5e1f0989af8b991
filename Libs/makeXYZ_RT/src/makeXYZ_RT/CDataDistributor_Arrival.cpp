// Datagram arrival on the dispatcher thread: storing, raw forwarding, "#MPD" and stave pairing.
#include "makeXYZ_RT/CDataDistributor.h"

#include "controller/CQRXBase.h"
#include "fsm/CORVSignal.h"
#include "makeXYZ_RT/DistributorLogger.h"
#include "util/CVlallUtils.h"

#include <log4cplus/loggingmacros.h>

namespace
{

constexpr std::size_t OFS_MRZ_RX_HEADS = 34;
constexpr std::size_t OFS_MST_HEAD_INDEX = 28;
constexpr std::size_t OFS_MST_HEADS = 29;
constexpr std::uint8_t SKM_NO_FORWARD = 0x10;
constexpr std::uint8_t SKM_FORWARDED_CONTENTS = 0x0A;
constexpr qint64 MPD_THROTTLE_MS = 100;

QByteArray viewBytes(DgmView dgm)
{
    return QByteArray::fromRawData(dgm.data, static_cast<int>(dgm.len));
}

} // namespace

int CDataDistributor::datagramArrived(CORVSignal* signal)
{
    if (!m_bStarted)
        return 0;
    return guardedArrival([&] {
        if (!m_bWCPingDistRead)
        {
            m_bWCPingDist = m_pOwner != nullptr && m_pOwner->getWCPingDist();
            m_bWCPingDistRead = true;
        }
        if (signal == nullptr || signal->data() == nullptr || signal->dataLen() < 8 ||
            signal->data()[4] != '#')
            return 0;
        const DgmView dgm(signal->data(), static_cast<std::size_t>(signal->dataLen()));
        arrive(vlall::readLE<std::uint32_t>(dgm.data + vlall::OFS_TYPE), dgm);
        if (logfileConnected())
            emit msgToLogfile(
                QStringLiteral("QRX: CDataDistributor::datagramArrived - Info : Datagram type '%1' "
                               "added to buffer")
                    .arg(QString::fromLatin1(dgm.data + vlall::OFS_TYPE, 4)));
        return 0;
    });
}

int CDataDistributor::guardedArrival(const std::function<int()>& arrival)
{
    try
    {
        return arrival();
    }
    catch (const std::exception& e)
    {
        LOG4CPLUS_FATAL(distributorLogger(),
                        "CDataDistributor::datagramArrived(): Standard exception: " << e.what());
    }
    catch (...)
    {
        LOG4CPLUS_FATAL(distributorLogger(), "CDataDistributor::datagramArrived(): Unknown exception.");
    }
    return -1;
}

void CDataDistributor::arrive(std::uint32_t type, DgmView dgm)
{
    switch (type)
    {
    case vlall::TYPE_MRZ:
        arriveMrz(dgm);
        break;
    case vlall::TYPE_SPO:
    case vlall::TYPE_IIP:
        forwardRaw(dgm);
        bufferDatagram(dgm);
        break;
    case vlall::TYPE_SVP:
        forwardRaw(dgm);
        LOG4CPLUS_DEBUG(distributorLogger(), "Distributing SVP to main app");
        bufferDatagram(dgm);
        break;
    case vlall::TYPE_SKM:
    {
        const auto status = CVlallUtils::field<std::uint8_t>(dgm, OFS_SKM_STATUS);
        const auto contents = CVlallUtils::field<std::uint8_t>(dgm, OFS_SKM_CONTENTS);
        if ((contents & SKM_FORWARDED_CONTENTS) != 0 && (status & SKM_NO_FORWARD) == 0)
            forwardRaw(dgm);
        bufferDatagram(dgm);
        break;
    }
    case vlall::typeCode("#SCL"):
    case vlall::typeCode("#SHI"):
    case vlall::TYPE_SDE:
    case vlall::TYPE_IOP:
    case vlall::TYPE_MSC:
    case vlall::TYPE_SVT:
        bufferDatagram(dgm);
        break;
    case vlall::TYPE_MWC:
        if (m_bWCPingDist)
            forwardRaw(dgm);
        break;
    case vlall::TYPE_MST:
        arriveMst(dgm);
        break;
    case vlall::typeCode("#XXX"):
        sendMessageNumDisp(viewBytes(dgm), PROTOCOL_UDP, false);
        break;
    default:
        break;
    }
}

void CDataDistributor::forwardRaw(DgmView dgm)
{
    sendMessageMainApp(viewBytes(dgm), PROTOCOL_UDP, false);
}

void CDataDistributor::arriveMrz(DgmView dgm)
{
    m_bDualHead = CVlallUtils::field<std::uint8_t>(dgm, OFS_MRZ_RX_HEADS) >= 2;
    if (m_bPartitioned && CVlallUtils::partition(dgm).numOfDgms != 1)
        return;
    bufferDatagram(dgm);
    if (m_iMode == 1)
        sendPingDisplayRecord(dgm);
}

void CDataDistributor::sendPingDisplayRecord(DgmView mrz)
{
    // The fans of one ping are never throttled against each other; a new ping waits its turn.
    const qint64 throttle = m_iHiResTail >= 2 ? 0 : MPD_THROTTLE_MS;
    const qint64 nowMs = m_clock();
    const std::uint16_t ping = CVlallUtils::pingCnt(mrz);
    if (nowMs - m_llLastMPDTimeMs < throttle && ping != m_uLastMPDPing)
        return;
    m_llLastMPDTimeMs = nowMs;
    const QByteArray record = m_mpd.build(mrz);
    if (!record.isEmpty())
        sendMessageMainApp(record, static_cast<EProtocolType>(m_iMPDProtocol), false);
    m_uLastMPDPing = ping;
}

void CDataDistributor::arriveMst(DgmView dgm)
{
    m_bDualHead = CVlallUtils::field<std::uint8_t>(dgm, OFS_MST_HEADS) >= 2;
    if (m_bPartitioned && CVlallUtils::partition(dgm).numOfDgms != 1)
        return;
    if (m_bDualHead)
        pairStave(dgm);
    else
        bufferDatagram(dgm);
}

void CDataDistributor::pairStave(DgmView mst)
{
    const std::size_t size = CVlallUtils::limit(mst);
    const QByteArray copy(mst.data, static_cast<int>(size));
    const std::uint16_t ping = CVlallUtils::pingCnt(mst);
    const std::uint8_t partnerHead = CVlallUtils::field<std::uint8_t>(mst, OFS_MST_HEAD_INDEX) == 0 ? 1 : 0;
    QByteArray completedHead0;
    {
        CDatagramBuffer::Lock lock(m_buffer);
        if (!lock.owns())
            return;
        auto partner = m_listStaves.begin();
        for (; partner != m_listStaves.end(); ++partner)
        {
            const DgmView stave(partner->constData(), static_cast<std::size_t>(partner->size()));
            if (CVlallUtils::pingCnt(stave) == ping &&
                CVlallUtils::field<std::uint8_t>(stave, OFS_MST_HEAD_INDEX) == partnerHead)
                break;
        }
        if (partner != m_listStaves.end())
        {
            if (partnerHead == 0)
                m_stavePair = {*partner, copy};
            else
                m_stavePair = {copy, *partner};
            m_listStaves.erase(partner);
            completedHead0 = m_stavePair[0];
        }
        else
        {
            if (m_listStaves.size() >= MAX_STAVES)
                m_listStaves.pop_back();
            m_listStaves.push_front(copy);
        }
    }
    if (!completedHead0.isNull())
        storeLatest(completedHead0);
}
