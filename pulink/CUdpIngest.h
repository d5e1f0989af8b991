#pragma once

#include "pulink/CPartitionCollector.h"

class CPuQueue;

// The I/O-thread side of a UDP processing-unit socket: queues each received datagram, partitions
// of "#MRZ", "#MWC" and "#MST" through their collectors.
// Only the socket's I/O thread uses it; it is shared with the receiver's callback, so it stays
// valid for a callback that runs after the socket interface is gone.
class CUdpIngest
{
public:
    explicit CUdpIngest(CPuQueue& queue);

    void handlePUDataUDP(CDgmBytes dgm);

private:
    CPartitionCollector* collectorFor(const CDgmBytes& dgm);

    CPuQueue& m_queue;
    CPartitionCollector m_mrz;
    CPartitionCollector m_mwc;
    CPartitionCollector m_mst;
};
