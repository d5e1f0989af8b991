#include "util/CDropReport.h"

std::uint64_t CDropReport::due(std::uint64_t nowMs)
{
    const std::uint64_t count = m_count.load(std::memory_order_relaxed);
    if (count == m_reported.load(std::memory_order_relaxed))
        return 0;
    std::uint64_t last = m_lastReportMs.load(std::memory_order_relaxed);
    if (m_everReported.load(std::memory_order_relaxed) && nowMs < last + 1000)
        return 0;
    if (!m_lastReportMs.compare_exchange_strong(last, nowMs, std::memory_order_relaxed))
        return 0; // another thread reports this one
    m_everReported.store(true, std::memory_order_relaxed);
    m_reported.store(count, std::memory_order_relaxed);
    return count;
}

std::uint64_t CDropReport::dueNow()
{
    if (m_count.load(std::memory_order_relaxed) == m_reported.load(std::memory_order_relaxed))
        return 0;
    return due(steadyNowMs());
}

std::uint64_t CDropReport::dueAtEnd()
{
    const std::uint64_t count = m_count.load(std::memory_order_relaxed);
    if (m_reported.load(std::memory_order_relaxed) == count)
        return 0;
    return m_reported.exchange(count, std::memory_order_relaxed) == count ? 0 : count;
}

void CDropReport::reset()
{
    m_count = 0;
    m_reported = 0;
    m_lastReportMs = 0;
    m_everReported = false;
}
