#pragma once

#include "MessageDefragDemo/CDgmBytes.h"
#include "MessageDefragDemo/CDgmJoiner.h"
#include "MessageDefragDemo/MessIdent.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The reassembly logic without threads: keys each partition, stores it, joins a set once all
// its partitions are present and removes partitions older than 2500 ms. Used by one thread.
class CFragmentAssembler
{
public:
    using Clock = std::function<std::uint64_t()>; // milliseconds

    static constexpr std::uint64_t STALE_MS = 2500;
    static constexpr std::uint64_t STATISTICS_INTERVAL_MS = 10000;

    // Ages of stored partitions, sampled at each cleanup and reset with each statistics line.
    struct tagStatistics
    {
        int count = 0;
        std::uint64_t sum = 0;
        std::uint64_t average = 0;
        int removed = 0;
    };

    // reconstructMode: 0 short cleanup texts, 1 and 2 water-column reconstruction (dummy data
    // or partitions present) with detailed texts; any other value is treated as 0.
    // steadyMs measures ages; wallMs stamps the texts. Empty clocks use the system's.
    explicit CFragmentAssembler(int reconstructMode, Clock steadyMs = {}, Clock wallMs = {});

    // Processes one partition of link run `run`; whole datagrams joined on the way are appended
    // to `joined`. They all belong to `run`: a set that holds partitions of another run is
    // dropped with a log line instead.
    void processDatagram(CDgmBytes partition, std::vector<CDgmBytes>& joined, std::uint64_t run = 0);

    std::size_t fragmentCount() const { return m_fragments.size(); }
    const tagStatistics& statistics() const { return m_stats; }

private:
    // Inserts the partition (a duplicate keeps the stored copy) and returns its key.
    tagMessIdent store(CDgmBytes partition, std::uint64_t run);
    // False (with a log line) when a partition of the set came from another run than `run`.
    static bool ofRun(const FragmentSet& set, std::uint64_t run);
    // Moves the set of `key` out of the map when all its partitions are stored.
    std::optional<FragmentSet> takeCompleteSet(const tagMessIdent& key);
    void cleanStaleFragmentsAll(bool detailed);
    void logStatisticsWhenDue(std::uint64_t now);
    void reconstructWaterColumn(std::vector<CDgmBytes>& joined, std::uint64_t run);
    bool reconstructOneSet(std::vector<CDgmBytes>& joined, std::uint64_t run);
    FragmentSet takeWaterColumnSet(const tagMessIdent& stale);

    int m_reconstructMode;
    Clock m_steadyMs;
    Clock m_wallMs;
    FragmentMap m_fragments;
    tagStatistics m_stats;
    std::uint64_t m_lastStatisticsTick;
};
