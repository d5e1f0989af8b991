#include "pulink/CUdpIngest.h"

#include "pulink/PuQueues.h"

#include "MessageDefragDemo/DgmRead.h"
#include "util/VlallTypes.h"

#include <climits>
#include <memory>

CUdpIngest::CUdpIngest(CPuQueue& queue)
    : m_queue(queue), m_mrz(vlall::TYPE_MRZ), m_mwc(vlall::TYPE_MWC), m_mst(vlall::TYPE_MST)
{
}

CPartitionCollector* CUdpIngest::collectorFor(const CDgmBytes& dgm)
{
    const int len = dgm.length();
    // Too short for a partition record: queued at once, the checks follow.
    if (len < static_cast<int>(vlall::OFS_CMN_PART) || dgmread::u16(dgm.data(), len, vlall::OFS_NUM_OF_DGMS) < 2)
        return nullptr;
    switch (dgmread::u32(dgm.data(), len, vlall::OFS_TYPE))
    {
    case vlall::TYPE_MRZ: return &m_mrz;
    case vlall::TYPE_MWC: return &m_mwc;
    case vlall::TYPE_MST: return &m_mst;
    default: return nullptr;
    }
}

void CUdpIngest::handlePUDataUDP(std::string* data)
{
    const std::unique_ptr<std::string> received(data);
    if (!received || received->size() > static_cast<size_t>(INT_MAX))
        return;
    CDgmBytes dgm = CDgmBytes::copyOf(received->data(), static_cast<int>(received->size()));
    if (CPartitionCollector* collector = collectorFor(dgm))
        collector->collect(std::move(dgm), m_queue);
    else
        m_queue.push(std::move(dgm));
}
