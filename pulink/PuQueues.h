#pragma once

#include "MessageDefragDemo/CDgmBytes.h"

#include <tbb/concurrent_queue.h>

#include <cstddef>
#include <cstdint>

// One entry of a hand-over queue: a received datagram, or a stop marker. A stop marker is
// recognised by identity: it carries the id of the consumer it ends and never holds data, so
// no received bytes ("#########" included) can stop a consumer, and a marker left for an
// earlier consumer cannot stop a later one.
struct tagPuQueueItem
{
    CDgmBytes dgm;
    std::uint64_t stopFor = 0; // id of the consumer this marker ends; 0 for data

    bool isStopMarker() const { return stopFor != 0; }
};

// A hand-over queue from a socket's I/O thread to its consumer thread: unbounded (a push never
// blocks), popping blocks. Safe for any number of producers and consumers.
class CPuQueue
{
public:
    void push(CDgmBytes dgm);
    // A new consumer id, unique in the process, for pushStopMarker.
    static std::uint64_t newConsumerId();
    // Ends the consumer with this id once it reaches this point of the queue.
    void pushStopMarker(std::uint64_t consumerId);
    // Blocks until an item is there.
    tagPuQueueItem pop();
    // Number of items waiting (a snapshot).
    std::ptrdiff_t size() const { return m_queue.size(); }

private:
    tbb::concurrent_bounded_queue<tagPuQueueItem> m_queue;
};

// The five process-wide hand-over queues, numbered 1 to 5; any other number selects queue 1.
CPuQueue& puQueues(int number);
