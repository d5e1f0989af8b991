#include "controller/CWaterColumnRing.h"

CWaterColumnRing::CWaterColumnRing(std::size_t capacity) : m_slots(capacity) {}

std::size_t CWaterColumnRing::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

void CWaterColumnRing::push(const char* data, std::size_t len)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_slots.empty())
        return;
    std::size_t slot = (m_first + m_count) % m_slots.size();
    if (m_count == m_slots.size())
    {
        slot = m_first;
        m_first = (m_first + 1) % m_slots.size();
    }
    else
    {
        ++m_count;
    }
    m_slots[slot].assign(data, data + len);
}

std::size_t CWaterColumnRing::drain(const std::function<void(const char* data, std::size_t len)>& write)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::size_t drained = m_count;
    for (; m_count > 0; --m_count)
    {
        const std::vector<char>& held = m_slots[m_first];
        write(held.data(), held.size());
        m_first = (m_first + 1) % m_slots.size();
    }
    m_first = 0;
    return drained;
}

void CWaterColumnRing::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_first = 0;
    m_count = 0;
}

std::unique_lock<std::mutex> CWaterColumnRing::clearAndLock()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_first = 0;
    m_count = 0;
    return lock;
}
