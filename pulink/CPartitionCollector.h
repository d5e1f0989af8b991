#pragma once

#include "MessageDefragDemo/CDgmBytes.h"

#include <cstdint>
#include <functional>
#include <vector>

class CPuQueue;

// Collects the UDP partitions of one partitioned type ("#MRZ", "#MWC" or "#MST") of one socket
// and releases a set to the queue when its last partition arrives, in arrival order. It does
// not sort or look for gaps: the checks and the reassembly engine follow. A partition 1 that
// finds an open set ends that set: a "#MRZ" or "#MST" set is dropped, a "#MWC" set is passed on.
// An open set is ended the same way once it is older than the reassembly engine's 2500 ms or
// would grow past MAX_OPEN_SET_BYTES, so a set that never completes cannot grow without end.
// Used by the socket's I/O thread alone.
class CPartitionCollector
{
public:
    using Clock = std::function<std::uint64_t()>; // steady milliseconds
    static constexpr std::size_t MAX_OPEN_SET_BYTES = 64u << 20;

    // An empty clock uses the system's steady clock.
    explicit CPartitionCollector(std::uint32_t typeCode, Clock steadyMs = {});

    // Takes a partition of this type (numOfDgms of 2 or more, at least 24 bytes).
    void collect(CDgmBytes partition, CPuQueue& queue);

    std::size_t held() const { return m_parts.size(); }
    std::size_t heldBytes() const { return m_bytes; }

private:
    bool passesBound(std::size_t addedBytes, std::uint64_t now) const;
    void endOpenSet(CPuQueue& queue);
    void release(CPuQueue& queue);

    std::uint32_t m_typeCode;
    Clock m_steadyMs;
    std::vector<CDgmBytes> m_parts;
    std::size_t m_bytes = 0;      // of m_parts
    std::uint64_t m_openedAt = 0; // steady ms of the open set's first partition
    // Ping counter and fan index of the partition that started the open set, for the warnings.
    std::uint16_t m_pingCnt = 0;
    std::uint8_t m_rxFanIndex = 0;
};
