#include "makeXYZ_RT/CDatagramBuffer.h"

#include "util/VlallTypes.h"

bool CDatagramBuffer::add(qint64 nowMs, const QByteArray& dgm)
{
    Lock lock(*this);
    if (!lock.owns())
        return false;
    m_entries.emplace(nowMs, dgm);
    return true;
}

bool CDatagramBuffer::removeType(std::uint32_t typeCode)
{
    Lock lock(*this);
    if (!lock.owns())
        return false;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
    {
        if (typeOf(it->second) == typeCode)
        {
            m_entries.erase(it);
            break;
        }
    }
    return true;
}

void CDatagramBuffer::clear()
{
    Lock lock(*this);
    if (lock.owns())
        m_entries.clear();
}

void CDatagramBuffer::ageOne(qint64 nowMs, const AgeLimit& limit)
{
    Lock lock(*this);
    if (!lock.owns())
        return;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
    {
        const qint64 maxAge = limit(typeOf(it->second));
        if (maxAge >= 0 && nowMs - it->first > maxAge)
        {
            m_entries.erase(it);
            return;
        }
    }
}

const QByteArray* CDatagramBuffer::latestOfType(std::uint32_t typeCode) const
{
    for (const auto& entry : m_entries)
        if (typeOf(entry.second) == typeCode)
            return &entry.second;
    return nullptr;
}

std::uint32_t CDatagramBuffer::typeOf(const QByteArray& dgm)
{
    if (dgm.size() < 8)
        return 0;
    return vlall::readLE<std::uint32_t>(dgm.constData() + vlall::OFS_TYPE);
}
