#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// The time source of the disk manager's worker loop; tests replace it with a clock they step.
class IDiskCheckClock
{
public:
    virtual ~IDiskCheckClock() = default;
    // Waits `period`; returns false at once, and on every later call, after interrupt().
    virtual bool sleep(std::chrono::milliseconds period) = 0;
    virtual void interrupt() = 0;
};

// Real time: a wait that the stop interrupts, so stopping never waits out a period.
class CDiskCheckClock : public IDiskCheckClock
{
public:
    bool sleep(std::chrono::milliseconds period) override;
    void interrupt() override;

private:
    std::mutex m_mutex; // guards m_bInterrupted
    std::condition_variable m_changed;
    bool m_bInterrupted = false;
};
