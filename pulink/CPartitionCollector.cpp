#include "pulink/CPartitionCollector.h"

#include "pulink/PuQueues.h"
#include "pulink/PuSocksLog.h"

#include "MessageDefragDemo/DgmRead.h"
#include "util/VlallTypes.h"

#include <log4cplus/loggingmacros.h>

CPartitionCollector::CPartitionCollector(std::uint32_t typeCode) : m_typeCode(typeCode) {}

void CPartitionCollector::collect(CDgmBytes partition, CPuQueue& queue)
{
    const char* bytes = partition.data();
    const int len = partition.length();
    const std::uint16_t dgmNum = dgmread::u16(bytes, len, vlall::OFS_DGM_NUM);
    const std::uint16_t numOfDgms = dgmread::u16(bytes, len, vlall::OFS_NUM_OF_DGMS);
    if (dgmNum == 1)
    {
        if (!m_parts.empty())
            endOpenSet(queue);
        m_pingCnt = dgmread::u16(bytes, len, vlall::OFS_PING_CNT);
        m_rxFanIndex = dgmread::u8(bytes, len, vlall::OFS_RX_FAN_INDEX);
    }
    m_parts.push_back(std::move(partition));
    if (dgmNum == numOfDgms)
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
