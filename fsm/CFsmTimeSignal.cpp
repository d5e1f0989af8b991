#include "fsm/CFsmTimeSignal.h"

CFsmTimeSignal::CFsmTimeSignal(int id, int eventId, int delayMs, void* data, int dataLen)
    : CFsmSignal(id, 'T'), m_iEventId(eventId), m_iRemainingMs(delayMs), m_iPeriodMs(0),
      m_iDataLen(data != nullptr && dataLen > 0 ? dataLen : 0), m_pData(static_cast<char*>(data))
{
    m_bTimeSignal = true;
}

CFsmTimeSignal::CFsmTimeSignal(int id, int eventId, int delayMs, std::unique_ptr<char[]> data, int dataLen)
    : CFsmTimeSignal(id, eventId, delayMs, data.release(), dataLen)
{
}

CFsmTimeSignal::~CFsmTimeSignal()
{
    delete[] m_pData;
}

bool CFsmTimeSignal::countDown(int ms)
{
    // Wider arithmetic: a huge delay or step must not overflow.
    const long long remaining = static_cast<long long>(m_iRemainingMs) - ms;
    m_iRemainingMs = remaining < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(remaining);
    return m_iRemainingMs < 0;
}

std::unique_ptr<char[]> CFsmTimeSignal::takeData()
{
    std::unique_ptr<char[]> data(m_pData);
    m_pData = nullptr;
    m_iDataLen = 0;
    return data;
}

void CFsmTimeSignal::setData(std::unique_ptr<char[]> data, int dataLen)
{
    delete[] m_pData;
    m_pData = data.release();
    m_iDataLen = m_pData != nullptr && dataLen > 0 ? dataLen : 0;
}
