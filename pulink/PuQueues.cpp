#include "pulink/PuQueues.h"

#include "pulink/PuSocksLog.h"

#include "fsm/CQueueBudget.h"

#include <log4cplus/loggingmacros.h>

#include <array>
#include <atomic>
#include <chrono>
#include <iterator>

CPuQueue::CPuQueue(CQueueBudget* budget) : m_budget(budget ? *budget : CQueueBudget::instance()) {}

bool CPuQueue::push(CDgmBytes dgm)
{
    if (!m_budget.tryCharge(static_cast<std::size_t>(dgm.length())))
    {
        reportQueueDrops(m_budget);
        return false;
    }
    tagPuQueueItem item;
    item.dgm = std::move(dgm);
    append(std::move(item));
    return true;
}

void CPuQueue::pushAll(std::vector<CDgmBytes>& dgms)
{
    bool refused = false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (CDgmBytes& dgm : dgms)
        {
            if (!m_budget.tryCharge(static_cast<std::size_t>(dgm.length())))
            {
                refused = true;
                continue;
            }
            tagPuQueueItem item;
            item.dgm = std::move(dgm);
            m_items.push_back(std::move(item));
        }
        wake = m_waiting > 0;
    }
    dgms.clear();
    if (wake)
        m_ready.notify_one();
    if (refused)
        reportQueueDrops(m_budget);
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
    append(std::move(item));
}

void CPuQueue::append(tagPuQueueItem item)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_back(std::move(item));
        wake = m_waiting > 0;
    }
    if (wake)
        m_ready.notify_one();
}

void CPuQueue::waitForItems(std::unique_lock<std::mutex>& lock)
{
    while (m_items.empty())
    {
        ++m_waiting;
        m_ready.wait(lock);
        --m_waiting;
    }
}

void CPuQueue::takeAll(PuQueueBatch& out, std::chrono::milliseconds deadline)
{
    out.clear();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_items.empty())
    {
        ++m_waiting;
        m_ready.wait_for(lock, deadline, [this] { return !m_items.empty(); });
        --m_waiting;
    }
    out.swap(m_items);
}

void CPuQueue::giveBack(PuQueueBatch& rest)
{
    if (rest.empty())
        return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.insert(m_items.begin(), std::make_move_iterator(rest.begin()),
                       std::make_move_iterator(rest.end()));
        wake = m_waiting > 0;
    }
    rest.clear();
    if (wake)
        m_ready.notify_one();
}

tagPuQueueItem CPuQueue::pop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    waitForItems(lock);
    tagPuQueueItem item = std::move(m_items.front());
    m_items.pop_front();
    return item;
}

std::ptrdiff_t CPuQueue::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<std::ptrdiff_t>(m_items.size());
}

void reportQueueDrops(CQueueBudget& budget)
{
    if (const std::uint64_t dropped = budget.dropsToReportNow())
        LOG4CPLUS_WARN_FMT(puSocksLogger(), "Receive queues full (limit %llu bytes): %llu datagrams dropped",
                           static_cast<unsigned long long>(budget.limit()),
                           static_cast<unsigned long long>(dropped));
}

CPuQueue& puQueues(int number)
{
    static std::array<CPuQueue, 5> queues;
    const int index = number >= 2 && number <= 5 ? number - 1 : 0;
    return queues[static_cast<size_t>(index)];
}
