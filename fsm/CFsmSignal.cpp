#include "fsm/CFsmSignal.h"

#include "fsm/CQueueBudget.h"

#include <cstring>

CFsmSignal::CFsmSignal(int id) : CFsmSignal(id, 'X') {}

CFsmSignal::CFsmSignal(int id, char tag)
    : m_aUserData{}, m_iUserValue(0), m_iSignalId(id), m_pFsm(nullptr), m_bTimeSignal(false)
{
    std::memset(m_szTag, tag, sizeof(m_szTag));
}

CFsmSignal::CFsmSignal(const CFsmSignal& other, char tag)
    : m_iUserValue(other.m_iUserValue), m_iSignalId(other.m_iSignalId), m_pFsm(other.m_pFsm),
      m_bTimeSignal(other.m_bTimeSignal)
{
    std::memcpy(m_aUserData, other.m_aUserData, sizeof(m_aUserData));
    std::memset(m_szTag, tag, sizeof(m_szTag));
}

CFsmSignal::~CFsmSignal()
{
    if (m_budgetBytes != 0)
        CQueueBudget::instance().release(m_budgetBytes);
}

void CFsmSignal::holdInQueueBudget(std::size_t bytes, bool alreadyCharged)
{
    if (!alreadyCharged)
        CQueueBudget::instance().charge(bytes);
    m_budgetBytes += bytes;
}

std::uint32_t CFsmSignal::userKey() const
{
    std::uint32_t key = 0;
    std::memcpy(&key, m_aUserData, sizeof(key));
    return key;
}

void CFsmSignal::setUserKey(std::uint32_t key)
{
    std::memcpy(m_aUserData, &key, sizeof(key));
}
