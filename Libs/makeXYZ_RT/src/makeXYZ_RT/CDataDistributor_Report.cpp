// The 500 ms tick on the distributor's thread: stave and "#MSC" forwarding, the "#MND" record.
#include "makeXYZ_RT/CDataDistributor.h"

#include "controller/CQRXBase.h"
#include "makeXYZ_RT/DistributorLogger.h"
#include "makeXYZ_RT/GridPosition.h"
#include "util/CVlallUtils.h"

#include <log4cplus/loggingmacros.h>

namespace
{

constexpr std::size_t OFS_SPO_LATITUDE = 40;
constexpr std::size_t OFS_SPO_LONGITUDE = 48;

DgmView viewOf(const QByteArray* dgm)
{
    return dgm != nullptr ? DgmView(dgm->constData(), static_cast<std::size_t>(dgm->size())) : DgmView();
}

std::uint32_t sensorType(int n)
{
    const char code[5] = {'#', 'S', 'K', static_cast<char>('0' + n), '\0'};
    return vlall::typeCode(code);
}

} // namespace

void CDataDistributor::reportTimeoutNewFmt()
{
    if (m_iMode != 0 && m_iMode != 1)
        return;
    try
    {
        m_mnd.reset(m_uSerial, m_uModel);
        tagTickOutput out;
        {
            CDatagramBuffer::Lock lock(m_buffer);
            out.filled = lock.owns();
            if (out.filled)
                fillReport(m_mnd, out);
        }
        // Sent only now that the lock is free: a slow peer must not stall the dispatcher's stores.
        for (const QByteArray& stave : out.staves)
            sendMessageMainApp(stave, PROTOCOL_PORT_SENDER, false);
        if (!out.scope.isNull())
            sendMessageMainApp(out.scope, PROTOCOL_UDP, false);
        if (m_iMode == 1 && out.filled)
            updatePosition(out);
        sendReport();
    }
    catch (const std::exception& e)
    {
        LOG4CPLUS_FATAL(distributorLogger(),
                        "CDataDistributor::reportTimeoutNewFmt(): Standard exception: " << e.what());
    }
    catch (...)
    {
        LOG4CPLUS_FATAL(distributorLogger(), "CDataDistributor::reportTimeoutNewFmt(): Unknown exception.");
    }
}

void CDataDistributor::fillReport(CMndRecord& record, tagTickOutput& out)
{
    const QByteArray* scl = m_buffer.latestOfType(vlall::typeCode("#SCL"));
    if (scl != nullptr)
        record.setTime(CVlallUtils::field<std::int32_t>(viewOf(scl), vlall::OFS_TIME_SEC),
                       CVlallUtils::field<std::int32_t>(viewOf(scl), vlall::OFS_TIME_NANOSEC));
    else
        record.setTime(CMndRecord::NO_TIME, CMndRecord::NO_TIME);
    if (m_iMode != 1)
    {
        fillMode0Blocks(record);
        return;
    }
    m_iLoggingMode = m_pOwner != nullptr ? m_pOwner->getLoggingMode() : 0;
    record.setModes(1, m_iLoggingMode);
    if (m_iLoggingMode != 0)
    {
        collectStaves(out);
        if (const QByteArray* msc = m_buffer.latestOfType(vlall::TYPE_MSC))
            out.scope = *msc;
    }
    fillMode1Blocks(record, out);
    m_uMrzAgeLimitMs = 60000;
}

void CDataDistributor::collectStaves(tagTickOutput& out)
{
    const QByteArray* mst = m_buffer.latestOfType(vlall::TYPE_MST);
    if (mst == nullptr)
        return;
    const int mstPing = CVlallUtils::pingCnt(viewOf(mst));
    if (!m_bDualHead)
    {
        if (mstPing != m_iLastMSTPing)
        {
            m_iLastMSTPing = mstPing;
            out.staves.push_back(*mst);
        }
        return;
    }
    if (m_stavePair[0].isNull() || m_stavePair[1].isNull())
        return;
    const int pairPing = CVlallUtils::pingCnt(viewOf(&m_stavePair[0]));
    if (pairPing != m_iLastMSTPing && pairPing == mstPing)
    {
        m_iLastMSTPing = pairPing;
        out.staves.push_back(m_stavePair[0]);
        out.staves.push_back(m_stavePair[1]);
    }
}

void CDataDistributor::fillMode1Blocks(CMndRecord& record, tagTickOutput& out)
{
    for (int n = 0; n < static_cast<int>(CMndRecord::SENSOR_BLOCKS); ++n)
    {
        if (const QByteArray* sk = m_buffer.latestOfType(sensorType(n)))
        {
            record.takeTimeIfNone(viewOf(sk));
            record.fillSensorBlock(static_cast<std::size_t>(n), viewOf(sk));
        }
    }
    const struct
    {
        std::uint32_t type;
        CMndRecord::ECopyBlock block;
        bool timed;
    } copies[] = {
        {vlall::TYPE_SVT, CMndRecord::ECopyBlock::SVT, true},
        {vlall::typeCode("#SCL"), CMndRecord::ECopyBlock::SCL, true},
        {vlall::TYPE_SDE, CMndRecord::ECopyBlock::SDE, true},
    };
    for (const auto& copy : copies)
    {
        if (const QByteArray* dgm = m_buffer.latestOfType(copy.type))
        {
            record.takeTimeIfNone(viewOf(dgm));
            record.fillCopyBlock(copy.block, viewOf(dgm));
        }
    }
    const QByteArray* spo = m_buffer.latestOfType(vlall::TYPE_SPO);
    if (spo != nullptr && (CVlallUtils::field<std::uint8_t>(viewOf(spo), OFS_SPO_STATUS) & 0x01) != 0)
    {
        const DgmView view = viewOf(spo);
        record.takeTimeIfNone(view);
        record.fillCopyBlock(CMndRecord::ECopyBlock::SPO, view);
        record.fillPositionText(view);
        out.hasPosition = true;
        out.latitude = CVlallUtils::field<double>(view, OFS_SPO_LATITUDE);
        out.longitude = CVlallUtils::field<double>(view, OFS_SPO_LONGITUDE);
    }
    if (const QByteArray* iip = m_buffer.latestOfType(vlall::TYPE_IIP))
        record.fillCopyBlock(CMndRecord::ECopyBlock::IIP, viewOf(iip));
    if (const QByteArray* iop = m_buffer.latestOfType(vlall::TYPE_IOP))
        record.fillCopyBlock(CMndRecord::ECopyBlock::IOP, viewOf(iop));
}

void CDataDistributor::updatePosition(const tagTickOutput& out)
{
    if (out.hasPosition)
    {
        CProjection* projection = m_pOwner != nullptr ? m_pOwner->getProjection() : nullptr;
        projectToGrid(projection, out.latitude, out.longitude, &m_dNorthing, &m_dEasting);
        m_dTide = CMndRecord::NO_TIDE;
    }
    // projectToGrid leaves only values that fit an int32.
    m_mnd.setPositionSummary(static_cast<float>(m_dTide), static_cast<std::int32_t>(m_dNorthing),
                             static_cast<std::int32_t>(m_dEasting));
}

void CDataDistributor::sendReport()
{
    if (!m_bStarted || m_bStopped)
        return;
    const QByteArray mnd = m_mnd.bytes();
    m_sendQueue.post(m_numDispBinary, mnd);
    sendMessageEdge(mnd, DATA_NUM_DISP);
}
