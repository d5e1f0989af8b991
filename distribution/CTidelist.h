#pragma once
// A tide table: time-ordered nodes {ms since the epoch, tide in cm} with interpolation between
// nodes that lie at most two hours apart, and the two process-wide tide lists.
//
// Threads: every operation takes m_mutex, which guards the nodes and the cache.

#include <cstdint>
#include <mutex>
#include <vector>

class CTidelist
{
public:
    static constexpr std::int32_t NO_TIDE = -999999;
    static constexpr std::int64_t MAX_GAP_MS = 7200000; // 2 h

    struct tagNode
    {
        std::int64_t timeMs;
        std::int32_t tideCm;
    };

    CTidelist() = default;
    virtual ~CTidelist() = default;
    CTidelist(const CTidelist&) = delete;
    CTidelist& operator=(const CTidelist&) = delete;

    // Inserts a node in time order (after nodes of the same time); forgets the cache.
    void addNode(std::int64_t timeMs, std::int32_t tideCm);
    void clear();
    bool hasEntries() const;

    // The tide in cm at `timeMs`, or NO_TIDE:
    // - before the first node or after the last: that node's value within 2 h of it;
    // - between two nodes at most 2 h apart: the linear interpolation, rounded down (cached);
    // - between nodes farther apart: the nearer-in-time rule of either node within 2 h - 1 ms.
    std::int32_t getTide(std::int64_t timeMs);

private:
    std::int32_t between(std::size_t earlier, std::int64_t timeMs);

    mutable std::mutex m_mutex;
    std::vector<tagNode> m_nodes; // ascending time
    bool m_bCached = false;
    std::int64_t m_iLastTimeMs = 0;
    std::int32_t m_iLastValue = 0;
    std::size_t m_uLastNode = 0;
};

// A local date (yyyymmdd) and time of day (hhmmss) as ms since the epoch, plus `ms`.
std::int64_t tideTimeMs(int yyyymmdd, int hhmmss, int ms);

// The two process-wide tide lists; nothing in the program fills them.
CTidelist& firstTideList();
CTidelist& secondTideList();
std::int32_t getTideFromFirstList(std::int64_t timeMs);
std::int32_t getTideFromSecondList(std::int64_t timeMs);
bool firstTideListHasEntries();
bool secondTideListHasEntries();
// Empties both lists (tests).
void resetTideLists();
