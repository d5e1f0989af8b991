#include "pulink/PuQueues.h"

#include <array>
#include <atomic>

void CPuQueue::push(CDgmBytes dgm)
{
    tagPuQueueItem item;
    item.dgm = std::move(dgm);
    m_queue.push(std::move(item));
}

std::uint64_t CPuQueue::newConsumerId()
{
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

void CPuQueue::pushStopMarker(std::uint64_t consumerId)
{
    tagPuQueueItem item;
    item.stopFor = consumerId;
    m_queue.push(std::move(item));
}

tagPuQueueItem CPuQueue::pop()
{
    tagPuQueueItem item;
    m_queue.pop(item);
    return item;
}

CPuQueue& puQueues(int number)
{
    static std::array<CPuQueue, 5> queues;
    const int index = number >= 2 && number <= 5 ? number - 1 : 0;
    return queues[static_cast<size_t>(index)];
}
