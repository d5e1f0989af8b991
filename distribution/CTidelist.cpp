#include "distribution/CTidelist.h"

#include <algorithm>
#include <cmath>
#include <ctime>

void CTidelist::addNode(std::int64_t timeMs, std::int32_t tideCm)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto at = std::upper_bound(m_nodes.begin(), m_nodes.end(), timeMs,
                                     [](std::int64_t t, const tagNode& node) { return t < node.timeMs; });
    m_nodes.insert(at, tagNode{timeMs, tideCm});
    m_bCached = false;
    m_uLastNode = 0;
}

void CTidelist::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nodes.clear();
    m_bCached = false;
    m_uLastNode = 0;
}

bool CTidelist::hasEntries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_nodes.empty();
}

std::int32_t CTidelist::getTide(std::int64_t timeMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bCached && timeMs == m_iLastTimeMs)
        return m_iLastValue;
    if (m_nodes.empty())
        return NO_TIDE;
    const tagNode& first = m_nodes.front();
    const tagNode& last = m_nodes.back();
    if (timeMs < first.timeMs)
        return first.timeMs - timeMs <= MAX_GAP_MS ? first.tideCm : NO_TIDE;
    if (timeMs >= last.timeMs)
        return timeMs - last.timeMs <= MAX_GAP_MS ? last.tideCm : NO_TIDE;
    // first <= time < last: the search for the earlier node starts at the cached one when it lies before.
    std::size_t i = m_uLastNode < m_nodes.size() && m_nodes[m_uLastNode].timeMs <= timeMs ? m_uLastNode : 0;
    while (m_nodes[i + 1].timeMs <= timeMs)
        ++i;
    m_uLastNode = i;
    return between(i, timeMs);
}

std::int32_t CTidelist::between(std::size_t earlier, std::int64_t timeMs)
{
    const tagNode& a = m_nodes[earlier];
    const tagNode& b = m_nodes[earlier + 1];
    const std::int64_t gap = b.timeMs - a.timeMs;
    if (gap <= MAX_GAP_MS)
    {
        const double fraction = double(timeMs - a.timeMs) / double(gap);
        m_iLastValue = std::int32_t(std::floor(a.tideCm + (double(b.tideCm) - a.tideCm) * fraction));
        m_iLastTimeMs = timeMs;
        m_bCached = true;
        return m_iLastValue;
    }
    if (timeMs - a.timeMs <= MAX_GAP_MS - 1)
        return a.tideCm;
    if (b.timeMs - timeMs <= MAX_GAP_MS - 1)
        return b.tideCm;
    return NO_TIDE;
}

std::int64_t tideTimeMs(int yyyymmdd, int hhmmss, int ms)
{
    std::tm local{};
    local.tm_year = yyyymmdd / 10000 - 1900;
    local.tm_mon = yyyymmdd / 100 % 100 - 1;
    local.tm_mday = yyyymmdd % 100;
    local.tm_hour = hhmmss / 10000;
    local.tm_min = hhmmss / 100 % 100;
    local.tm_sec = hhmmss % 100;
    local.tm_isdst = -1;
    return std::int64_t(std::mktime(&local)) * 1000 + ms;
}

CTidelist& firstTideList()
{
    static CTidelist list;
    return list;
}

CTidelist& secondTideList()
{
    static CTidelist list;
    return list;
}

std::int32_t getTideFromFirstList(std::int64_t timeMs)
{
    return firstTideList().getTide(timeMs);
}

std::int32_t getTideFromSecondList(std::int64_t timeMs)
{
    return secondTideList().getTide(timeMs);
}

bool firstTideListHasEntries()
{
    return firstTideList().hasEntries();
}

bool secondTideListHasEntries()
{
    return secondTideList().hasEntries();
}

void resetTideLists()
{
    firstTideList().clear();
    secondTideList().clear();
}
