#pragma once

#include "util/CDropReport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// The bytes of received datagrams on their way from the link's sockets to the state machine:
// in the hand-over queues, the reassembly input and the machine's external queue, until the
// dispatcher has handled the signal. A datagram that would take it past its limit is refused
// and counted, so a stalled machine cannot grow memory without end. Process-wide; lock-free.
class CQueueBudget
{
public:
    static constexpr std::uint64_t DEFAULT_LIMIT = 1ULL << 30;

    // The process's budget; its limit is QRX_QUEUE_LIMIT_BYTES (bytes, a positive integer), else
    // DEFAULT_LIMIT.
    static CQueueBudget& instance();
    static std::uint64_t limitFromEnv();

    explicit CQueueBudget(std::uint64_t limit) : m_limit(limit) {}

    // Charges `bytes` when they fit under the limit; else counts one dropped datagram: false.
    bool tryCharge(std::size_t bytes);
    // Charges bytes that are already held and move on (never refused).
    void charge(std::size_t bytes) { m_held.fetch_add(bytes, std::memory_order_relaxed); }
    void release(std::size_t bytes) { m_held.fetch_sub(bytes, std::memory_order_relaxed); }

    std::uint64_t held() const { return m_held.load(std::memory_order_relaxed); }
    std::uint64_t dropped() const { return m_drops.count(); }
    std::uint64_t limit() const { return m_limit.load(std::memory_order_relaxed); }

    // The drop count to report: non-zero when it has grown since the last report and a second
    // has passed since then (steady clock, ms). One caller wins each report.
    std::uint64_t dropsToReport(std::uint64_t nowMs) { return m_drops.due(nowMs); }
    // The same now; cheap while nothing new was dropped (consumers ask after every batch).
    std::uint64_t dropsToReportNow() { return m_drops.dueNow(); }

    // For tests: a new limit, counters at zero. Only while no datagram is on its way.
    void reset(std::uint64_t limit);

private:
    std::atomic<std::uint64_t> m_limit;
    std::atomic<std::uint64_t> m_held{0};
    CDropReport m_drops;
};
