#include "pulink/CUdpIngest.h"

#include "pulink/PuQueues.h"

#include "util/CVlallUtils.h"
#include "util/VlallTypes.h"

CUdpIngest::CUdpIngest(CPuQueue& queue)
    : m_queue(queue), m_mrz(vlall::TYPE_MRZ), m_mwc(vlall::TYPE_MWC), m_mst(vlall::TYPE_MST)
{
}

CPartitionCollector* CUdpIngest::collectorFor(const CDgmBytes& dgm)
{
    const DgmView view(dgm.data(), static_cast<std::size_t>(dgm.length()));
    // Too short for a partition record: queued at once, the checks follow.
    if (view.len < vlall::OFS_CMN_PART || CVlallUtils::partition(view).numOfDgms < 2)
        return nullptr;
    switch (CVlallUtils::field<std::uint32_t>(view, vlall::OFS_TYPE))
    {
    case vlall::TYPE_MRZ:
        return &m_mrz;
    case vlall::TYPE_MWC:
        return &m_mwc;
    case vlall::TYPE_MST:
        return &m_mst;
    default:
        return nullptr;
    }
}

void CUdpIngest::handlePUDataUDP(CDgmBytes dgm)
{
    if (CPartitionCollector* collector = collectorFor(dgm))
        collector->collect(std::move(dgm), m_queue);
    else
        m_queue.push(std::move(dgm));
}
