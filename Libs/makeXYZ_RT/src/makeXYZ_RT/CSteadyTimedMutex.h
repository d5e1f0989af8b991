#pragma once
// A mutex whose timed try-lock waits on the steady clock, so a step of the wall clock neither
// stretches nor cuts the wait. std::timed_mutex waits for a steady limit with
// pthread_mutex_clocklock, which ThreadSanitizer does not know; a condition variable's steady
// wait (pthread_cond_clockwait) it does.
//
// A free mutex is taken with one atomic exchange, and an unlock with no one waiting costs two
// atomic operations: the dispatcher takes it twice for every datagram it stores.
//
// Threads: any. m_bLocked is the mutex itself; m_mutex and m_released only put waiters to sleep
// and wake them. Sequentially consistent operations on m_bLocked and m_iWaiters keep an unlock
// from missing a waiter that is about to sleep.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class CSteadyTimedMutex
{
public:
    using WaitClock = std::chrono::steady_clock;

    CSteadyTimedMutex() = default;
    CSteadyTimedMutex(const CSteadyTimedMutex&) = delete;
    CSteadyTimedMutex& operator=(const CSteadyTimedMutex&) = delete;

    // Takes the mutex, waiting at most `wait` on WaitClock; false when it stayed taken.
    bool try_lock_for(std::chrono::milliseconds wait)
    {
        if (tryTake())
            return true;
        const WaitClock::time_point limit = WaitClock::now() + wait;
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_iWaiters;
        const bool taken = m_released.wait_until(lock, limit, [this] { return tryTake(); });
        --m_iWaiters;
        return taken;
    }

    void unlock()
    {
        m_bLocked.store(false);
        if (m_iWaiters.load() == 0)
            return;
        // Under the mutex: a waiter between its test and its sleep holds it, so it cannot miss this.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released.notify_one();
    }

private:
    bool tryTake() { return !m_bLocked.exchange(true); }

    std::atomic<bool> m_bLocked{false};
    std::atomic<int> m_iWaiters{0};
    std::mutex m_mutex;
    std::condition_variable m_released;
};
