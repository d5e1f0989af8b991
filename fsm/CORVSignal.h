#pragma once

#include "fsm/CFsmSignal.h"

#include <memory>

class CFsmTimeSignal;

// The program's signal: an id plus an owned byte array (a datagram, a command
// text or other job data). The signal frees whatever data it still owns when it
// is deleted; a job that passes the bytes on takes them with takeData().
class CORVSignal : public CFsmSignal
{
public:
    // Take over `data` (allocated with new char[]; may be null).
    CORVSignal(int id, char* data, int len);
    CORVSignal(int id, CFsmBase* fsm, char* data, int len);
    CORVSignal(int id, std::unique_ptr<char[]> data, int len);
    CORVSignal(int id, CFsmBase* fsm, std::unique_ptr<char[]> data, int len);
    // Deep copies: a length below 1 gives no data.
    CORVSignal(const CORVSignal& other);
    // The signal a firing timer produces: the event id as id, a copy of the data, the time flag set.
    explicit CORVSignal(const CFsmTimeSignal& timer);
    CORVSignal& operator=(const CORVSignal&) = delete;
    ~CORVSignal() override;

    char* data() const { return m_pData; }
    int dataLen() const { return m_iDataLen; }
    // Moves the bytes out; the signal is left with no data and length 0.
    std::unique_ptr<char[]> takeData();
    // Frees the bytes now; the signal is left with no data and length 0.
    void freeData();

    // Public for trace code only; ownership stays with the signal.
    std::int32_t m_iDataLen;
    char* m_pData;
};
