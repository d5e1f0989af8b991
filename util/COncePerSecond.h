#pragma once
// A once-a-second gate on a clock the caller reads: due when a second has passed since the last
// restart, or when the clock went back past it.
//
// Threads: one owner thread; no lock.

#include <cstdint>

class COncePerSecond
{
public:
    static constexpr std::int64_t INTERVAL_MS = 1000;

    bool due(std::int64_t nowMs) const
    {
        return !m_bStarted || nowMs < m_iLastMs || nowMs - m_iLastMs >= INTERVAL_MS;
    }
    void restart(std::int64_t nowMs)
    {
        m_bStarted = true;
        m_iLastMs = nowMs;
    }

private:
    bool m_bStarted = false;
    std::int64_t m_iLastMs = 0;
};
