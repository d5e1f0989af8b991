#include "fsm/CQueueBudget.h"

#include <cerrno>
#include <cstdlib>

CQueueBudget& CQueueBudget::instance()
{
    static CQueueBudget budget(limitFromEnv());
    return budget;
}

std::uint64_t CQueueBudget::limitFromEnv()
{
    const char* value = std::getenv("QRX_QUEUE_LIMIT_BYTES");
    if (!value || !*value)
        return DEFAULT_LIMIT;
    char* end = nullptr;
    errno = 0;
    const unsigned long long limit = std::strtoull(value, &end, 10);
    if (errno != 0 || *end != '\0' || limit == 0 || *value == '-')
        return DEFAULT_LIMIT;
    return limit;
}

bool CQueueBudget::tryCharge(std::size_t bytes)
{
    const std::uint64_t limit = m_limit.load(std::memory_order_relaxed);
    std::uint64_t held = m_held.load(std::memory_order_relaxed);
    do
    {
        if (held + bytes > limit)
        {
            m_drops.add();
            return false;
        }
    } while (!m_held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
}

void CQueueBudget::reset(std::uint64_t limit)
{
    m_limit = limit;
    m_held = 0;
    m_drops.reset();
}
