#pragma once
// Pairs the "#MRZ" fans of a dual-head sounder as the processing engine hands them over: the
// partner of a fan has the same ping counter and the other fan index (1 for a fan 0, else 0).
// At most MAX_WAITING unpaired fans wait, newest first; the oldest is dropped for a new one.
//
// Threads: the caller's lock guards it (the distributor's buffer lock).

#include <QByteArray>

#include <array>
#include <cstddef>
#include <list>

class CFanPairer
{
public:
    static constexpr std::size_t MAX_WAITING = 8;

    struct tagFan
    {
        QByteArray mrz;    // copy of the fan's "#MRZ"
        QByteArray record; // copy of the engine's fan record
    };

    // True when `fan` completed a pair; then pair() holds it, fan 0 first, and `firstArrived`
    // (when given) receives the fan that came first.
    bool add(tagFan fan, tagFan* firstArrived = nullptr);

    // The latest complete pair, fan 0 first; empty fans before the first pair.
    const std::array<tagFan, 2>& pair() const { return m_pair; }
    std::size_t waiting() const { return m_waiting.size(); }

private:
    std::list<tagFan> m_waiting; // newest first
    std::array<tagFan, 2> m_pair;
};
