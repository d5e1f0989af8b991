#include "fsm/CQueueBudget.h"

#include <cerrno>
#include <cstdlib>

CQueueBudget& CQueueBudget::instance()
{
    static CQueueBudget budget(limitFromEnv());
    return budget;
}

std::uint64_t CQueueBudget::limitFromEnv()
{
    const char* value = std::getenv("QRX_QUEUE_LIMIT_BYTES");
    if (!value || !*value)
        return DEFAULT_LIMIT;
    char* end = nullptr;
    errno = 0;
    const unsigned long long limit = std::strtoull(value, &end, 10);
    if (errno != 0 || *end != '\0' || limit == 0 || *value == '-')
        return DEFAULT_LIMIT;
    return limit;
}

bool CQueueBudget::tryCharge(std::size_t bytes)
{
    const std::uint64_t limit = m_limit.load(std::memory_order_relaxed);
    std::uint64_t held = m_held.load(std::memory_order_relaxed);
    do
    {
        if (held + bytes > limit)
        {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
    } while (!m_held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
}

std::uint64_t CQueueBudget::dropsToReport(std::uint64_t nowMs)
{
    const std::uint64_t dropped = m_dropped.load(std::memory_order_relaxed);
    if (dropped == m_reported.load(std::memory_order_relaxed))
        return 0;
    std::uint64_t last = m_lastReportMs.load(std::memory_order_relaxed);
    if (m_everReported.load(std::memory_order_relaxed) && nowMs < last + 1000)
        return 0;
    if (!m_lastReportMs.compare_exchange_strong(last, nowMs, std::memory_order_relaxed))
        return 0; // another thread reports this one
    m_everReported.store(true, std::memory_order_relaxed);
    m_reported.store(dropped, std::memory_order_relaxed);
    return dropped;
}

void CQueueBudget::reset(std::uint64_t limit)
{
    m_limit = limit;
    m_held = 0;
    m_dropped = 0;
    m_reported = 0;
    m_lastReportMs = 0;
    m_everReported = false;
}
