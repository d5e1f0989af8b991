// Processing mode 0, on the processing engine's current ping: arrival with fan pairing and the
// depth products, the mode's "#MND" blocks, the XYZ task and the PD tick's body. Nothing in the
// program selects the mode or attaches an engine.
#include "makeXYZ_RT/CDataDistributor.h"

#include "makeXYZ_RT/CHQRX_Main.h"
#include "makeXYZ_RT/CPingEngine.h"
#include "makeXYZ_RT/DistributorLogger.h"
#include "makeXYZ_RT/MndModeZero.h"
#include "makeXYZ_RT/XyzPoints.h"
#include "platform/ThreadName.h"
#include "util/CVlallUtils.h"

#include <log4cplus/loggingmacros.h>

namespace
{

constexpr std::size_t OFS_MRZ_RX_HEADS = 34;
constexpr qint64 PD_INTERVAL_MS = 500;

DgmView viewOf(const QByteArray& bytes)
{
    return DgmView(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray viewBytes(DgmView dgm)
{
    return QByteArray::fromRawData(dgm.data, static_cast<int>(dgm.len));
}

const char* fanRecordOf(const CFanPairer::tagFan& fan)
{
    return fan.record.size() == static_cast<int>(fanrec::SIZE) ? fan.record.constData() : nullptr;
}

} // namespace

void CDataDistributor::setPingEngine(CPingEngine* engine)
{
    m_pPingEngine = engine;
    setEngine(engine);
}

void CDataDistributor::setMainObject(CHQRX_Main* main)
{
    m_pMain = main;
    m_products.setMainObject(main);
}

int CDataDistributor::datagramArrived()
{
    if (!m_bStarted)
        return 0;
    if (m_bStopped || m_pPingEngine == nullptr)
        return 0;
    return guardedArrival([&] {
        const char* data = m_pPingEngine->currentDatagram();
        const int length = m_pPingEngine->currentLength();
        if (data == nullptr || length < 8 || data[4] != '#')
            return 0;
        const DgmView dgm(data, static_cast<std::size_t>(length));
        arriveMode0(vlall::readLE<std::uint32_t>(dgm.data + vlall::OFS_TYPE), dgm);
        return 0;
    });
}

void CDataDistributor::arriveMode0(std::uint32_t type, DgmView dgm)
{
    switch (type)
    {
    case vlall::TYPE_MRZ:
        arriveMode0Mrz(dgm);
        break;
    case vlall::TYPE_SVP:
        LOG4CPLUS_DEBUG(distributorLogger(), "CDataDistributor::datagramArrived SVP Data recevied");
        forwardRaw(dgm);
        bufferDatagram(dgm);
        break;
    case vlall::TYPE_IIP:
        forwardRaw(dgm);
        bufferDatagram(dgm);
        break;
    case vlall::TYPE_SPO:
    case vlall::TYPE_MWC:
    case vlall::TYPE_SKM:
    case vlall::typeCode("#SCL"):
    case vlall::TYPE_SVT:
    case vlall::TYPE_SDE:
    case vlall::TYPE_IOP:
        bufferDatagram(dgm);
        break;
    case vlall::typeCode("#XXX"):
        sendMessageNumDisp(viewBytes(dgm), PROTOCOL_UDP, false);
        break;
    default:
        break;
    }
}

void CDataDistributor::arriveMode0Mrz(DgmView mrz)
{
    if (m_bPartitioned && CVlallUtils::partition(mrz).numOfDgms != 1)
        return;
    m_bDualHead = CVlallUtils::field<std::uint8_t>(mrz, OFS_MRZ_RX_HEADS) >= 2;
    const char* record = m_pPingEngine->currentFanRecord();
    CFanPairer::tagFan fan{QByteArray(mrz.data, static_cast<int>(CVlallUtils::limit(mrz))),
                           record != nullptr ? QByteArray(record, static_cast<int>(fanrec::SIZE))
                                             : QByteArray()};
    if (!m_bDualHead)
    {
        bufferDatagram(mrz);
        {
            CDatagramBuffer::Lock lock(m_buffer);
            if (lock.owns())
                m_lastFanRecord = fan.record;
        }
        sendFanProducts(&fan, 1);
    }
    else
    {
        CFanPairer::tagFan first;
        std::array<CFanPairer::tagFan, 2> pair;
        bool paired = false;
        {
            CDatagramBuffer::Lock lock(m_buffer);
            if (lock.owns() && m_fanPairs.add(fan, &first))
            {
                paired = true;
                pair = m_fanPairs.pair();
            }
        }
        if (paired)
        {
            bufferDatagram(viewOf(first.mrz));
            sendFanProducts(pair.data(), 2);
        }
    }
    sendMessageMainApp(fan.mrz, PROTOCOL_GATEWAY, false);
}

// Depth sentences of each fan and one "$VLORV,31" of them all; fans without a record give none.
void CDataDistributor::sendFanProducts(const CFanPairer::tagFan* fans, int count)
{
    tagFanView views[2];
    for (int k = 0; k < count; ++k)
    {
        views[k] = tagFanView{fanRecordOf(fans[k]), viewOf(fans[k].mrz)};
        if (views[k].record == nullptr)
            return;
    }
    // Model and serial number from the sounder's own header: the engine's thread reads nothing of
    // the distributor thread's.
    const DgmView first = views[0].mrz;
    const auto model = CVlallUtils::field<std::uint16_t>(first, vlall::OFS_ECHO_SOUNDER_ID);
    const auto serial = CVlallUtils::field<std::uint8_t>(first, vlall::OFS_SYSTEM_ID);
    for (int k = 0; k < count; ++k)
    {
        const int fanIndex = count == 2 ? k : CVlallUtils::rxFanIndex(views[k].mrz) == 0 ? 0 : 1;
        m_products.sendNmeaDepthSentences(model, views[k], fanIndex, count == 2);
    }
    m_products.sendVLORV31Once(model, serial, views, count);
}

void CDataDistributor::fillMode0Blocks(CMndRecord& record)
{
    const QByteArray* mrz = m_buffer.latestOfType(vlall::TYPE_MRZ);
    const QByteArray* svp = m_buffer.latestOfType(vlall::TYPE_SVP);
    mndmode0::tagInput in;
    in.mrz = mrz != nullptr ? viewOf(*mrz) : DgmView();
    in.svp = svp != nullptr ? viewOf(*svp) : DgmView();
    in.dualHead = m_bDualHead;
    in.currentFanRecord =
        m_lastFanRecord.size() == static_cast<int>(fanrec::SIZE) ? m_lastFanRecord.constData() : nullptr;
    for (std::size_t k = 0; k < 2; ++k)
    {
        const CFanPairer::tagFan& fan = m_fanPairs.pair()[k];
        in.pair[k] = tagFanView{fanRecordOf(fan), viewOf(fan.mrz)};
    }
    if (const std::optional<std::uint32_t> limit = mndmode0::fillBlocks(record.mutableData(), in))
        m_uMrzAgeLimitMs = *limit;
    if (const QByteArray* sde = m_buffer.latestOfType(vlall::TYPE_SDE))
    {
        record.takeTimeIfNone(viewOf(*sde));
        record.fillCopyBlock(CMndRecord::ECopyBlock::SDE, viewOf(*sde));
    }
    record.mutableData()[CMndRecord::OFS_POSITION_PRESENT] = 1;
}

int CDataDistributor::startXyzTask()
{
    if (m_xyzTask.valid())
        m_xyzTask.wait();
    m_xyzTask = std::async(std::launch::async,
                           [this]
                           {
                               platform::nameThisThread("dist-xyz");
                               collectXyz();
                           });
    return 0;
}

void CDataDistributor::collectXyz()
{
    if (!xyzCollectionEnabled() || m_pPingEngine == nullptr)
        return;
    const QByteArray points = collectXyzPoints(*m_pPingEngine);
    if (m_pMain != nullptr)
        m_pMain->datagramSubscrArrived(QStringLiteral("XYZ"), points);
}

void CDataDistributor::sendTimedPingDisplay()
{
    QByteArray mrz;
    std::array<CFanPairer::tagFan, 2> pair;
    {
        CDatagramBuffer::Lock lock(m_buffer);
        if (!lock.owns())
            return;
        if (const QByteArray* latest = m_buffer.latestOfType(vlall::TYPE_MRZ))
            mrz = *latest;
        pair = m_fanPairs.pair();
    }
    if (mrz.isNull())
        return;
    const std::uint16_t ping = CVlallUtils::pingCnt(viewOf(mrz));
    std::vector<QByteArray> sources;
    if (!m_bDualHead)
    {
        const qint64 nowMs = m_clock();
        if (m_iMode != 1 || (nowMs - m_llLastPDTimeMs < PD_INTERVAL_MS && ping != m_uLastPDPing))
            return;
        m_llLastPDTimeMs = nowMs;
        m_uLastPDPing = ping;
        sources.push_back(mrz);
    }
    else if (!pair[0].mrz.isNull() && !pair[1].mrz.isNull() &&
             CVlallUtils::pingCnt(viewOf(pair[0].mrz)) == ping)
    {
        sources = {pair[0].mrz, pair[1].mrz};
    }
    for (const QByteArray& source : sources)
    {
        const QByteArray record = m_pdMpd.build(viewOf(source));
        if (!record.isEmpty())
            sendMessageMainApp(record, static_cast<EProtocolType>(m_iMPDProtocol), false);
    }
}
