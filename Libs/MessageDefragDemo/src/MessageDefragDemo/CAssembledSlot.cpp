#include "MessageDefragDemo/CAssembledSlot.h"

bool CAssembledSlot::take(CDgmBytes& out)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_hasData || m_closed; });
    if (!m_hasData)
        return false;
    out = std::move(m_data);
    m_hasData = false;
    return true;
}

void CAssembledSlot::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

bool CAssembledSlot::put(CDgmBytes& dgm)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return (m_ready && !m_hasData) || m_closed || m_interrupted; });
    if (m_closed || m_interrupted)
        return false;
    m_data = std::move(dgm);
    m_ready = false;
    m_hasData = true;
    m_changed.notify_all();
    return true;
}

void CAssembledSlot::interrupt()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interrupted = true;
    m_changed.notify_all();
}
