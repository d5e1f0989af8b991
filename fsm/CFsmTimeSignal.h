#pragma once

#include "fsm/CFsmSignal.h"

#include <memory>

// A running timer. Its own id is always _TIMEOUT; when it fires, the timer list
// posts a CORVSignal with m_iEventId and a copy of the data. Owns its data.
class CFsmTimeSignal : public CFsmSignal
{
public:
    // Takes over `data` (allocated with new char[]; may be null).
    CFsmTimeSignal(int id, int eventId, int delayMs, void* data, int dataLen);
    CFsmTimeSignal(int id, int eventId, int delayMs, std::unique_ptr<char[]> data, int dataLen);
    CFsmTimeSignal(const CFsmTimeSignal&) = delete;
    CFsmTimeSignal& operator=(const CFsmTimeSignal&) = delete;
    ~CFsmTimeSignal() override;

    // Subtracts `ms` from the remaining time; true when it is now below 0.
    bool countDown(int ms);

    char* data() const { return m_pData; }
    int dataLen() const { return m_iDataLen; }
    std::unique_ptr<char[]> takeData();
    // Frees the current data and takes over `data`.
    void setData(std::unique_ptr<char[]> data, int dataLen);

    std::int32_t m_iEventId;
    std::int32_t m_iRemainingMs;
    std::int32_t m_iPeriodMs; // reload value; 0 = one-shot
    std::int32_t m_iDataLen;
    char* m_pData; // public for trace code only; owned by the timer
};
