#include "MessageDefragDemo/CFragmentAssembler.h"

#include "MessageDefragDemo/AssemblyLog.h"
#include "util/CVlallUtils.h"
#include "util/SteadyClock.h"
#include "util/VlallTypes.h"

#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace
{
std::uint64_t systemWallMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::uint64_t ageOf(const tagMessIdent& key, std::uint64_t now)
{
    return now > key.arrivalTick ? now - key.arrivalTick : 0;
}

tagMessIdent withDgmNum(tagMessIdent key, std::uint16_t dgmNum)
{
    key.dgmNum = dgmNum;
    return key;
}

bool sameWaterColumnPing(const tagMessIdent& a, const tagMessIdent& b)
{
    return std::memcmp(a.dgmType, b.dgmType, 4) == 0 && a.versionFlag == b.versionFlag &&
           a.currentTimeNs == b.currentTimeNs && a.pingCnt == b.pingCnt && a.rxFanIndex == b.rxFanIndex;
}

// Partitions missing from a set: gaps between partition numbers and those after the last.
int missingCount(const FragmentSet& set, int numOfDgms)
{
    int missing = 0;
    int previous = 0;
    for (const auto& entry : set)
    {
        missing += entry.first.dgmNum - previous - 1;
        previous = entry.first.dgmNum;
    }
    return missing + (numOfDgms > previous ? numOfDgms - previous : 0);
}

std::string pingLine(const CDgmBytes& first, int numOfDgms, const char* countName)
{
    char line[128];
    const DgmView view(first.data(), static_cast<std::size_t>(first.length()));
    std::snprintf(line, sizeof line, "PingCnt: %u, Swath no: %u, Number of %s: %d\n",
                  CVlallUtils::field<std::uint16_t>(view, vlall::OFS_PING_CNT),
                  CVlallUtils::field<std::uint8_t>(view, vlall::OFS_MWC_SWATH), countName, numOfDgms);
    return line;
}

enum EReconstruct
{
    RECONSTRUCT_DUMMY = 0,
    RECONSTRUCT_NOT_POSSIBLE = 1,
    RECONSTRUCT_TOO_MANY_MISSING = 2,
    RECONSTRUCT_PRESENT = 3,
};
} // namespace

CFragmentAssembler::CFragmentAssembler(int reconstructMode, Clock steadyMs, Clock wallMs)
    : m_reconstructMode(reconstructMode == 1 || reconstructMode == 2 ? reconstructMode : 0),
      m_steadyMs(steadyMs ? std::move(steadyMs) : Clock(steadyNowMs)),
      m_wallMs(wallMs ? std::move(wallMs) : Clock(systemWallMs)), m_lastStatisticsTick(m_steadyMs())
{
}

void CFragmentAssembler::processDatagram(CDgmBytes partition, std::vector<CDgmBytes>& joined,
                                         std::uint64_t run)
{
    if (partition.empty())
        return;
    const tagMessIdent key = store(std::move(partition), run);
    std::optional<FragmentSet> set = takeCompleteSet(key);
    if (set && ofRun(*set, run))
    {
        CDgmBytes whole = CDgmJoiner::join(*set);
        if (!whole.empty())
            joined.push_back(std::move(whole));
        else
            LOG4CPLUS_WARN(assemblyLogger(), "Datagram assembly failure. Join failed: "
                                                 << describeShort(set->front().first, set->front().second));
    }
    if (m_reconstructMode == 0)
    {
        cleanStaleFragmentsAll(false);
        return;
    }
    reconstructWaterColumn(joined, run);
    cleanStaleFragmentsAll(true);
}

tagMessIdent CFragmentAssembler::store(CDgmBytes partition, std::uint64_t run)
{
    tagMessIdent key = makeMessIdent(partition.data(), partition.length(), m_wallMs(), m_steadyMs());
    key.run = run;
    m_fragments.emplace(key, std::move(partition)); // an equal key keeps the stored partition
    return key;
}

bool CFragmentAssembler::ofRun(const FragmentSet& set, std::uint64_t run)
{
    for (const auto& entry : set)
        if (entry.first.run != run)
        {
            LOG4CPLUS_WARN(assemblyLogger(), "Datagram assembly: set of a stopped link run dropped: "
                                                 << describeShort(set.front().first, set.front().second));
            return false;
        }
    return true;
}

std::optional<FragmentSet> CFragmentAssembler::takeCompleteSet(const tagMessIdent& key)
{
    const MessIdentParamCmp less;
    const tagMessIdent last = withDgmNum(key, key.numOfDgms);
    const auto first = m_fragments.lower_bound(withDgmNum(key, 1));
    auto it = first;
    for (int k = 1; it != m_fragments.end() && !less(last, it->first); ++k, ++it)
    {
        if (it->first.dgmNum != k || k > it->first.numOfDgms)
            return std::nullopt;
        if (k == it->first.numOfDgms)
        {
            const auto end = std::next(it);
            FragmentSet set;
            set.reserve(static_cast<size_t>(k));
            for (auto node = first; node != end;)
            {
                auto handle = m_fragments.extract(node++);
                set.emplace_back(handle.key(), std::move(handle.mapped()));
            }
            return set;
        }
    }
    return std::nullopt;
}

void CFragmentAssembler::cleanStaleFragmentsAll(bool detailed)
{
    const std::uint64_t now = m_steadyMs();
    std::string removedText;
    int removed = 0;
    for (auto it = m_fragments.begin(); it != m_fragments.end();)
    {
        const std::uint64_t age = ageOf(it->first, now);
        if (age <= STALE_MS)
        {
            m_stats.count += 1;
            m_stats.sum += age;
            m_stats.average = (m_stats.sum / static_cast<std::uint64_t>(m_stats.count) + m_stats.average) / 2;
            ++it;
            continue;
        }
        removedText += "\nDatagram assembly failure. Removed: \n";
        removedText +=
            detailed ? describeDetailed(it->first, it->second) : describeShort(it->first, it->second);
        removedText += "\n\n";
        ++removed;
        it = m_fragments.erase(it);
    }
    m_stats.removed += removed;
    if (removed > 0)
        LOG4CPLUS_INFO(assemblyLogger(), removedText);
    logStatisticsWhenDue(now);
}

void CFragmentAssembler::logStatisticsWhenDue(std::uint64_t now)
{
    if (now - m_lastStatisticsTick <= STATISTICS_INTERVAL_MS)
        return;
    LOG4CPLUS_INFO(assemblyLogger(), "\nTime: " << ctimeNow() << "Fragments in map: " << m_fragments.size()
                                                << ", Average time spent (ms): " << m_stats.average
                                                << ", Total removed: " << m_stats.removed << "\n");
    m_lastStatisticsTick = now;
    m_stats = tagStatistics();
}

void CFragmentAssembler::reconstructWaterColumn(std::vector<CDgmBytes>& joined, std::uint64_t run)
{
    while (reconstructOneSet(joined, run))
    {
    }
}

FragmentSet CFragmentAssembler::takeWaterColumnSet(const tagMessIdent& stale)
{
    const MessIdentParamCmp less;
    // The stale partition itself always leaves the map, even when its number exceeds the count.
    const tagMessIdent last = withDgmNum(stale, std::max(stale.numOfDgms, stale.dgmNum));
    FragmentSet set;
    for (auto it = m_fragments.lower_bound(withDgmNum(stale, 0));
         it != m_fragments.end() && !less(last, it->first);)
    {
        if (!sameWaterColumnPing(it->first, stale))
        {
            ++it;
            continue;
        }
        auto handle = m_fragments.extract(it++);
        set.emplace_back(handle.key(), std::move(handle.mapped()));
    }
    return set;
}

// Handles the first stale "#MWC" set; false when there is none.
bool CFragmentAssembler::reconstructOneSet(std::vector<CDgmBytes>& joined, std::uint64_t run)
{
    const std::uint64_t now = m_steadyMs();
    auto stale = m_fragments.begin();
    while (stale != m_fragments.end() &&
           !(isType(stale->first.dgmType, "#MWC") && ageOf(stale->first, now) > STALE_MS))
        ++stale;
    if (stale == m_fragments.end())
        return false;
    const tagMessIdent staleKey = stale->first;
    const int numOfDgms = staleKey.numOfDgms;
    FragmentSet set = takeWaterColumnSet(staleKey);
    if (!ofRun(set, run))
        return true;

    EReconstruct decision = RECONSTRUCT_PRESENT;
    std::string text;
    if (set.empty() || set.front().first.dgmNum != 1)
        decision = RECONSTRUCT_NOT_POSSIBLE;
    else if (m_reconstructMode != 2)
    {
        const int allowed = numOfDgms * (numOfDgms > 20 ? 10 : 20) / 100;
        decision = missingCount(set, numOfDgms) <= allowed ? RECONSTRUCT_DUMMY : RECONSTRUCT_TOO_MANY_MISSING;
        text += pingLine(set.front().second, numOfDgms, "packets");
    }

    CDgmBytes whole;
    if (decision == RECONSTRUCT_DUMMY)
        whole = CDgmJoiner::joinWithDummies(set, numOfDgms, text);
    else if (decision == RECONSTRUCT_PRESENT)
    {
        text += pingLine(set.front().second, numOfDgms, "fragments");
        whole = CDgmJoiner::joinPresent(set);
        if (!whole.empty())
            text += "Completed, number of fragments found: " + std::to_string(set.size()) + "\n";
    }
    if (whole.empty())
    {
        text += "Fragments removed: \n";
        for (const auto& entry : set)
            text += describeShort(entry.first, entry.second) + "\n";
    }
    static const char* const titles[] = {"Reconstruction of #MWC datagram using dummy data:",
                                         "Reconstruction of #MWC not possible, first packet is missing",
                                         "No Reconstruction of #MWC datagram, too many fragments missing.",
                                         "Reconstruction of #MWC datagram using existing fragment:"};
    LOG4CPLUS_INFO(assemblyLogger(), titles[decision] << "\n" << text);
    if (!whole.empty())
        joined.push_back(std::move(whole));
    return true;
}
