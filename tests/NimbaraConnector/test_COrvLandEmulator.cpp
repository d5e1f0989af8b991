#include "NimbaraConnector/COrvLandEmulator.h"

#include <gtest/gtest.h>

TEST(COrvLandEmulator, ForwardsAllButTheBoardOnlyNumbers)
{
    const struct {
        const char* text;
        bool forwarded;
    } cases[] = {
        {"$VLORV,451,479,x", false}, {"$VLORV,451,480,x", true}, {"$VLORV,24,x", false},
        {"$VLORV,1,10,/d/l.vlall", false}, {"$VLORV,998", false}, {"$VLORV,32", true},
        {"$VLORV,470,a,b", true}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(COrvLandEmulator::isForwarded(c.text), c.forwarded) << c.text;
}
