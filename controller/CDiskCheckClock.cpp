#include "controller/CDiskCheckClock.h"

bool CDiskCheckClock::sleep(std::chrono::milliseconds period)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_changed.wait_for(lock, period, [this] { return m_bInterrupted; });
}

void CDiskCheckClock::interrupt()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bInterrupted = true;
    }
    m_changed.notify_all();
}
