#include "distribution/CTidelist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace
{

constexpr std::int64_t kT0 = 1'000'000'000'000;
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int32_t kNone = CTidelist::NO_TIDE;

// Nodes 1 h, 3 h and 5 h apart.
void fill(CTidelist& list)
{
    list.addNode(kT0 + 4 * kHour, 500); // out of order on purpose
    list.addNode(kT0, 100);
    list.addNode(kT0 + kHour, 200);
    list.addNode(kT0 + 9 * kHour, 700);
}

struct TideCase
{
    const char* name;
    std::int64_t timeMs;
    std::int32_t expected;
};

TEST(CTidelist, GetTideRules)
{
    const std::vector<TideCase> cases = {
        {"before the first, 2 h away", kT0 - 2 * kHour, 100},
        {"before the first, beyond 2 h", kT0 - 2 * kHour - 1, kNone},
        {"at the first node", kT0, 100},
        {"between close nodes, halfway", kT0 + kHour / 2, 150},
        {"between close nodes, rounded down", kT0 + 1'000'000, 127},
        {"far nodes, within 2 h of the earlier", kT0 + kHour + 2 * kHour - 1, 200},
        {"far nodes, 2 h after the earlier: the later", kT0 + kHour + 2 * kHour, 500},
        {"far nodes, within 2 h of neither", kT0 + 4 * kHour + (5 * kHour) / 2, kNone},
        {"far nodes, near the later", kT0 + 8 * kHour, 700},
        {"after the last, 2 h away", kT0 + 11 * kHour, 700},
        {"after the last, beyond 2 h", kT0 + 11 * kHour + 1, kNone},
        {"backwards again: search restarts", kT0 + kHour / 2, 150},
    };
    CTidelist list;
    fill(list);
    for (const TideCase& c : cases)
        EXPECT_EQ(list.getTide(c.timeMs), c.expected) << c.name;
}

TEST(CTidelist, NegativeTidesRoundDownAndCacheFollowsChanges)
{
    CTidelist list;
    EXPECT_FALSE(list.hasEntries());
    EXPECT_EQ(list.getTide(kT0), kNone);
    list.addNode(kT0, -100);
    list.addNode(kT0 + 3'000'000, -200);
    EXPECT_EQ(list.getTide(kT0 + 1'000'000), -134); // -133.3 rounded down
    EXPECT_EQ(list.getTide(kT0 + 1'000'000), -134); // the cached value
    list.addNode(kT0 + 1'000'000, 0);               // a node at the cached time replaces the answer
    EXPECT_EQ(list.getTide(kT0 + 1'000'000), 0);
    list.clear();
    EXPECT_EQ(list.getTide(kT0 + 1'000'000), kNone);
}

TEST(CTidelist, ProcessWideListsAndReset)
{
    resetTideLists();
    EXPECT_FALSE(firstTideListHasEntries());
    EXPECT_FALSE(secondTideListHasEntries());
    firstTideList().addNode(kT0, 42);
    EXPECT_TRUE(firstTideListHasEntries());
    EXPECT_FALSE(secondTideListHasEntries());
    EXPECT_EQ(getTideFromFirstList(kT0), 42);
    EXPECT_EQ(getTideFromSecondList(kT0), kNone);
    resetTideLists();
    EXPECT_FALSE(firstTideListHasEntries());
}

TEST(TideTimeMs, LocalDateAndTimePlusMilliseconds)
{
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    setenv("TZ", "CET-1", 1); // UTC+1 all year
    tzset();
    EXPECT_EQ(tideTimeMs(19700101, 10000, 5), 5);
    EXPECT_EQ(tideTimeMs(20240229, 235959, 999), 1709247599999); // 2024-02-29 22:59:59.999 UTC
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
