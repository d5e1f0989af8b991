#include "fsm/CORVSignal.h"

#include "fsm/CFsmTimeSignal.h"

#include <cstring>

namespace
{
// A copy of `len` bytes, or null when there is nothing to copy.
char* copyBytes(const char* data, int len)
{
    if (data == nullptr || len < 1)
        return nullptr;
    char* copy = new char[static_cast<std::size_t>(len)];
    std::memcpy(copy, data, static_cast<std::size_t>(len));
    return copy;
}
} // namespace

CORVSignal::CORVSignal(int id, char* data, int len) : CORVSignal(id, nullptr, data, len) {}

CORVSignal::CORVSignal(int id, CFsmBase* fsm, char* data, int len)
    : CFsmSignal(id), m_iDataLen(data != nullptr && len > 0 ? len : 0), m_pData(data)
{
    m_pFsm = fsm;
}

CORVSignal::CORVSignal(int id, std::unique_ptr<char[]> data, int len)
    : CORVSignal(id, nullptr, data.release(), len)
{
}

CORVSignal::CORVSignal(int id, CFsmBase* fsm, std::unique_ptr<char[]> data, int len)
    : CORVSignal(id, fsm, data.release(), len)
{
}

CORVSignal::CORVSignal(const CORVSignal& other)
    : CFsmSignal(other, 'X'), m_iDataLen(0), m_pData(copyBytes(other.m_pData, other.m_iDataLen))
{
    if (m_pData != nullptr)
        m_iDataLen = other.m_iDataLen;
}

CORVSignal::CORVSignal(const CFsmTimeSignal& timer)
    : CFsmSignal(timer, 'X'), m_iDataLen(0), m_pData(copyBytes(timer.m_pData, timer.m_iDataLen))
{
    m_iSignalId = timer.m_iEventId;
    m_bTimeSignal = true;
    if (m_pData != nullptr)
        m_iDataLen = timer.m_iDataLen;
}

CORVSignal::~CORVSignal()
{
    delete[] m_pData;
}

std::unique_ptr<char[]> CORVSignal::takeData()
{
    std::unique_ptr<char[]> data(m_pData);
    m_pData = nullptr;
    m_iDataLen = 0;
    return data;
}

void CORVSignal::freeData()
{
    delete[] m_pData;
    m_pData = nullptr;
    m_iDataLen = 0;
}
