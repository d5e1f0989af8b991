#pragma once

#include "util/SteadyClock.h"

#include <atomic>
#include <cstdint>

// A count of what a bound dropped, and when that count is due for its log line: at most once a
// second, and only when it has grown since the last line. Lock-free: any thread may count, and
// of the threads that ask at once one wins each line.
class CDropReport
{
public:
    void add(std::uint64_t count = 1) { m_count.fetch_add(count, std::memory_order_relaxed); }
    std::uint64_t count() const { return m_count.load(std::memory_order_relaxed); }

    // The count to log at `nowMs` (steady clock, ms); 0 when no line is due.
    std::uint64_t due(std::uint64_t nowMs);
    // The count to log now; the clock is read only when the count has grown since the last line.
    std::uint64_t dueNow();
    // The count to log at the end, whatever the time; 0 when it has not grown since the last line.
    // Cheap when it has not: callers may ask for every datagram they handle.
    std::uint64_t dueAtEnd();

    // Counters at zero, as new. Only while nobody counts.
    void reset();

private:
    std::atomic<std::uint64_t> m_count{0};
    std::atomic<std::uint64_t> m_reported{0};
    std::atomic<std::uint64_t> m_lastReportMs{0};
    std::atomic<bool> m_everReported{false};
};
