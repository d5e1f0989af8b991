#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

class CFsmInput;
class CFsmTimeSignal;

// The running timers of a machine, in start order. The timer thread calls
// countDownPass() once per tick; an expired timer becomes a signal with its
// event id at the back of the internal queue, followed by a wake-up at the
// front of the external queue. The list owns its timers and their data.
// Lock order: list mutex, then the queues' mutexes.
class CFsmTimer
{
public:
    static constexpr int TICK_MS = 100;

    explicit CFsmTimer(CFsmInput& input);
    virtual ~CFsmTimer();

    CFsmTimer(const CFsmTimer&) = delete;
    CFsmTimer& operator=(const CFsmTimer&) = delete;

    // Appends `timer` (one-shot when its period is 0) and nulls the reference.
    void addTimer(CFsmTimeSignal*& timer);
    // A running timer with the same event id and user key takes over the new
    // timer's data (its cadence stays); otherwise the new timer is appended as a
    // repeating timer with period = delay. Nulls the reference.
    void setRepeatingTimer(CFsmTimeSignal*& timer);
    // Frees every timer with `eventId`, and every signal of that id still in the internal queue.
    void removeTimers(int eventId);
    // One pass of the timer thread: counts every timer down by one tick and fires the expired.
    void countDownPass();
    std::size_t timerCount() const;
    void clear();

private:
    CFsmInput& m_input;
    mutable std::mutex m_mutex; // guards m_lstTimers
    std::list<std::unique_ptr<CFsmTimeSignal>> m_lstTimers;
};
