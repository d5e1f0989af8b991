#pragma once

#include "util/CDropReport.h"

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

    // An empty clock uses the system's steady clock.
    explicit CUnloggedDatagrams(log4cplus::Logger logger, Clock steadyMs = {});

    // One more datagram routed without a file.
    void count();
    // A datagram was written: a count not logged yet is logged now.
    void written();

    std::uint64_t total() const { return m_unlogged.count(); }

private:
    void report(std::uint64_t total);

    log4cplus::Logger m_logger;
    Clock m_clock;
    CDropReport m_unlogged;
};
