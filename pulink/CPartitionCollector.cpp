#include "pulink/CPartitionCollector.h"

#include "pulink/PuQueues.h"
#include "pulink/PuSocksLog.h"

#include "MessageDefragDemo/CFragmentAssembler.h"
#include "util/CVlallUtils.h"
#include "util/SteadyClock.h"
#include "util/VlallTypes.h"

#include <log4cplus/loggingmacros.h>

CPartitionCollector::CPartitionCollector(std::uint32_t typeCode, Clock steadyMs)
    : m_typeCode(typeCode), m_steadyMs(steadyMs ? std::move(steadyMs) : Clock(steadyNowMs))
{
}

void CPartitionCollector::collect(CDgmBytes partition, CPuQueue& queue)
{
    const DgmView view(partition.data(), static_cast<std::size_t>(partition.length()));
    const tagDgmPartition record = CVlallUtils::partition(view);
    const std::uint64_t now = m_steadyMs();
    const auto bytes = static_cast<std::size_t>(partition.length());
    if (!m_parts.empty() && (record.dgmNum == 1 || passesBound(bytes, now)))
        endOpenSet(queue);
    if (m_parts.empty())
    {
        m_openedAt = now;
        m_pingCnt = CVlallUtils::field<std::uint16_t>(view, vlall::OFS_PING_CNT);
        m_rxFanIndex = CVlallUtils::field<std::uint8_t>(view, vlall::OFS_RX_FAN_INDEX);
    }
    m_parts.push_back(std::move(partition));
    m_bytes += bytes;
    if (record.dgmNum == record.numOfDgms)
        release(queue);
}

bool CPartitionCollector::passesBound(std::size_t addedBytes, std::uint64_t now) const
{
    return m_bytes + addedBytes > MAX_OPEN_SET_BYTES || now - m_openedAt > CFragmentAssembler::STALE_MS;
}

void CPartitionCollector::endOpenSet(CPuQueue& queue)
{
    if (m_typeCode == vlall::TYPE_MWC)
    {
        LOG4CPLUS_WARN_FMT(puSocksLogger(), "Incomplete MWC tgm. Ping %d, swath %d", m_pingCnt, m_rxFanIndex);
        release(queue);
        return;
    }
    LOG4CPLUS_WARN_FMT(puSocksLogger(), "Dropping Incomplete %s tgm. Ping %d, swath %d",
                       m_typeCode == vlall::TYPE_MST ? "MST" : "MRZ", m_pingCnt, m_rxFanIndex);
    m_parts.clear();
    m_bytes = 0;
}

void CPartitionCollector::release(CPuQueue& queue)
{
    for (CDgmBytes& part : m_parts)
        queue.push(std::move(part));
    m_parts.clear();
    m_bytes = 0;
}
