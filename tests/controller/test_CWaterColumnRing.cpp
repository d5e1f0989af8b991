#include "controller/CWaterColumnRing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<std::string> drained(CWaterColumnRing& ring)
{
    std::vector<std::string> out;
    ring.drain([&out](const char* data, std::size_t len) { out.emplace_back(data, len); });
    return out;
}

TEST(WaterColumnRingTest, HoldsTheLatestInArrivalOrder)
{
    struct Case
    {
        std::size_t capacity;
        int pushed;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {3, 10, {"mwc7", "mwc8", "mwc9"}},
        {3, 2, {"mwc0", "mwc1"}},
        {5, 5, {"mwc0", "mwc1", "mwc2", "mwc3", "mwc4"}},
        {0, 4, {}},
    };
    for (const Case& c : cases)
    {
        CWaterColumnRing ring(c.capacity);
        for (int i = 0; i < c.pushed; ++i)
        {
            const std::string d = "mwc" + std::to_string(i);
            ring.push(d.data(), d.size());
        }
        EXPECT_EQ(ring.size(), c.expected.size()) << "capacity " << c.capacity;
        EXPECT_EQ(drained(ring), c.expected) << "capacity " << c.capacity;
        EXPECT_EQ(ring.size(), 0u);
    }
}

TEST(WaterColumnRingTest, ClearDiscardsAndTheRingFillsAgain)
{
    CWaterColumnRing ring(2);
    const std::string big(5000, 'x');
    ring.push(big.data(), big.size());
    ring.push("b", 1);
    ring.clear();
    EXPECT_EQ(ring.size(), 0u);
    EXPECT_TRUE(drained(ring).empty());
    ring.push("c", 1);
    ring.push("d", 1);
    ring.push("e", 1);
    EXPECT_EQ(drained(ring), (std::vector<std::string>{"d", "e"}))
        << "a reused slot holds only the new bytes";
}

} // namespace
