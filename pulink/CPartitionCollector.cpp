#include "pulink/CPartitionCollector.h"

#include "pulink/PuQueues.h"
#include "pulink/PuSocksLog.h"

#include "util/CVlallUtils.h"
#include "util/VlallTypes.h"

#include <log4cplus/loggingmacros.h>

CPartitionCollector::CPartitionCollector(std::uint32_t typeCode) : m_typeCode(typeCode) {}

void CPartitionCollector::collect(CDgmBytes partition, CPuQueue& queue)
{
    const DgmView view(partition.data(), static_cast<std::size_t>(partition.length()));
    const tagDgmPartition record = CVlallUtils::partition(view);
    if (record.dgmNum == 1)
    {
        if (!m_parts.empty())
            endOpenSet(queue);
        m_pingCnt = CVlallUtils::field<std::uint16_t>(view, vlall::OFS_PING_CNT);
        m_rxFanIndex = CVlallUtils::field<std::uint8_t>(view, vlall::OFS_RX_FAN_INDEX);
    }
    m_parts.push_back(std::move(partition));
    if (record.dgmNum == record.numOfDgms)
        release(queue);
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
}

void CPartitionCollector::release(CPuQueue& queue)
{
    for (CDgmBytes& part : m_parts)
        queue.push(std::move(part));
    m_parts.clear();
}
