#pragma once

#include "MessageDefragDemo/CDgmBytes.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class CQueueBudget;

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

using PuQueueBatch = std::deque<tagPuQueueItem>;

// A hand-over queue from a socket's I/O thread to its consumer thread. A push never blocks: a
// datagram that does not fit in the queue budget is dropped and counted (reported at WARN at
// most once a second while the count grows). Every queued datagram holds its bytes in the
// budget until its consumer gives them back. The consumer takes all that is queued at once,
// and a producer wakes a consumer only when one sleeps. Safe for any number of threads.
class CPuQueue
{
public:
    // `budget` defaults to the process's queue budget.
    explicit CPuQueue(CQueueBudget* budget = nullptr);

    // False when the datagram was dropped for the budget.
    bool push(CDgmBytes dgm);
    // Pushes the datagrams in their order under one lock with at most one wake-up (those the
    // budget refuses are dropped as by push); `dgms` is left empty.
    void pushAll(std::vector<CDgmBytes>& dgms);
    // A new consumer id, unique in the process, for pushStopMarker.
    static std::uint64_t newConsumerId();
    // Ends the consumer with this id once it reaches this point of the queue (never refused).
    void pushStopMarker(std::uint64_t consumerId);
    // Waits up to `deadline` for an item and moves every queued item, in order, into `out`
    // (emptied first; empty at the deadline).
    void takeAll(PuQueueBatch& out, std::chrono::milliseconds deadline);
    // Puts items taken but not handled back at the front, in their order.
    void giveBack(PuQueueBatch& rest);
    // Blocks until an item is there and takes the front one.
    tagPuQueueItem pop();
    // Number of items waiting (a snapshot).
    std::ptrdiff_t size() const;

    CQueueBudget& budget() const { return m_budget; }

private:
    void waitForItems(std::unique_lock<std::mutex>& lock);
    void append(tagPuQueueItem item);

    CQueueBudget& m_budget;
    mutable std::mutex m_mutex; // guards m_items and m_waiting
    std::condition_variable m_ready;
    PuQueueBatch m_items;
    int m_waiting = 0; // consumers asleep in waitForItems
};

// Logs the budget's drop count at WARN when it is due (see CQueueBudget::dropsToReport).
void reportQueueDrops(CQueueBudget& budget);

// The five process-wide hand-over queues, numbered 1 to 5; any other number selects queue 1.
CPuQueue& puQueues(int number);
