#pragma once

#include "MessageDefragDemo/CDgmBytes.h"

#include <cstdint>
#include <vector>

class CPuQueue;

// Collects the UDP partitions of one partitioned type ("#MRZ", "#MWC" or "#MST") of one socket
// and releases a set to the queue when its last partition arrives, in arrival order. It does
// not sort or look for gaps: the checks and the reassembly engine follow. A partition 1 that
// finds an open set ends that set: a "#MRZ" or "#MST" set is dropped, a "#MWC" set is passed on.
// Used by the socket's I/O thread alone.
class CPartitionCollector
{
public:
    explicit CPartitionCollector(std::uint32_t typeCode);

    // Takes a partition of this type (numOfDgms of 2 or more, at least 24 bytes).
    void collect(CDgmBytes partition, CPuQueue& queue);

    std::size_t held() const { return m_parts.size(); }

private:
    void endOpenSet(CPuQueue& queue);
    void release(CPuQueue& queue);

    std::uint32_t m_typeCode;
    std::vector<CDgmBytes> m_parts;
    // Ping counter and fan index of the partition 1 that started the open set, for the warnings.
    std::uint16_t m_pingCnt = 0;
    std::uint8_t m_rxFanIndex = 0;
};
