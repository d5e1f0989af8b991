#pragma once
// The distributor's buffer of latest datagrams: a multi-map from insertion time (ms since the
// epoch) to a copy of one datagram. Normally one entry per type, because every store first
// removes the oldest entry of its type.
//
// Threads: the dispatcher (stores) and the distributor's thread (ticks, ageing) share it. Its
// mutex guards the map and, by the distributor's rule, the stave list and pair too; it is only
// ever taken by tryLock with a 100 ms limit. Methods marked "locks" take it themselves and do
// nothing when it cannot be had; the others need the caller to hold it.

#include "makeXYZ_RT/CSteadyTimedMutex.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

class CDatagramBuffer
{
public:
    static constexpr int LOCK_WAIT_MS = 100;

    // Age limit in ms of an entry of a type; negative: never expires.
    using AgeLimit = std::function<qint64(std::uint32_t typeCode)>;

    // Waits for the buffer's mutex for at most LOCK_WAIT_MS on the steady clock and holds it;
    // owns() tells whether it got it.
    class Lock
    {
    public:
        explicit Lock(CDatagramBuffer& buffer)
            : m_mutex(buffer.m_mutex), m_owns(m_mutex.try_lock_for(std::chrono::milliseconds(LOCK_WAIT_MS)))
        {
        }
        ~Lock()
        {
            if (m_owns)
                m_mutex.unlock();
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        bool owns() const { return m_owns; }

    private:
        CSteadyTimedMutex& m_mutex;
        bool m_owns;
    };

    CDatagramBuffer() = default;
    CDatagramBuffer(const CDatagramBuffer&) = delete;
    CDatagramBuffer& operator=(const CDatagramBuffer&) = delete;

    // Locks. Stores `dgm` (shared, not copied again) under `nowMs`; false when the lock failed.
    bool add(qint64 nowMs, const QByteArray& dgm);
    // Locks. Removes the oldest entry of the type; false when the lock failed.
    bool removeType(std::uint32_t typeCode);
    // Locks. Drops every entry.
    void clear();
    // Locks. Removes the oldest entry that `limit` says has expired at `nowMs` (at most one).
    void ageOne(qint64 nowMs, const AgeLimit& limit);

    // Caller holds the lock. The oldest entry of the type, or null; valid while the lock is held.
    const QByteArray* latestOfType(std::uint32_t typeCode) const;
    // Caller holds the lock.
    int size() const { return static_cast<int>(m_entries.size()); }

    // The type code of a datagram's bytes 4..7; 0 when it is shorter.
    static std::uint32_t typeOf(const QByteArray& dgm);

private:
    // Not a QMutex: QMutex locks inside the uninstrumented Qt library, so ThreadSanitizer would
    // see the map's accesses as unordered.
    CSteadyTimedMutex m_mutex;
    // Equal keys keep their insertion order, so the older of two entries is found first.
    std::multimap<qint64, QByteArray> m_entries; // guarded by m_mutex
};
