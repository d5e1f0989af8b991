#pragma once

#include <log4cplus/logger.h>

#include <cstdint>
#include <functional>

// The sounder's datagrams that arrive while the first file of a run is prepared: a file begins
// with the sounder's parameter datagrams, so what comes before them is routed but written
// nowhere. They are counted for the whole process, and the count is logged at WARN at most once
// a second while it grows and at once when the next datagram is written, so that the log
// accounts for every datagram that is in no file. Dispatcher thread only.
class CUnloggedDatagrams
{
public:
    using Clock = std::function<std::uint64_t()>; // steady milliseconds
    static constexpr std::uint64_t REPORT_INTERVAL_MS = 1000;

    // An empty clock uses the system's steady clock.
    explicit CUnloggedDatagrams(log4cplus::Logger logger, Clock steadyMs = {});

    // One more datagram routed without a file.
    void count();
    // A datagram was written: a count not logged yet is logged now.
    void written();

    std::uint64_t total() const { return m_total; }

private:
    void report(std::uint64_t nowMs);

    log4cplus::Logger m_logger;
    Clock m_clock;
    std::uint64_t m_total = 0;
    std::uint64_t m_reported = 0;
    std::uint64_t m_lastReportMs = 0;
    bool m_everReported = false;
};
