#pragma once

#include "MessageDefragDemo/CDgmBytes.h"

#include <condition_variable>
#include <mutex>

// Hand-off of joined datagrams from the reassembly engine's worker to its one consumer.
// The consumer announces that it is ready and waits for the next datagram; the engine waits
// for a ready consumer. All members are guarded by m_mutex.
class CAssembledSlot
{
public:
    // Consumer side: ready for one datagram; blocks until it arrives. False once closed.
    bool take(CDgmBytes& out);
    // Consumer side: ends take() and any wait of the engine on this slot for good.
    void close();

    // Engine side: waits for the consumer to be ready and hands the datagram over. False (the
    // datagram stays with the caller) when the slot is closed or interrupted.
    bool put(CDgmBytes& dgm);
    // Engine side: makes a waiting or later put() return false (the engine is stopping).
    void interrupt();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    CDgmBytes m_data;
    bool m_ready = false;
    bool m_hasData = false;
    bool m_closed = false;
    bool m_interrupted = false;
};
