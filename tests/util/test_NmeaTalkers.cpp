#include "util/NmeaTalkers.h"

#include "util/SounderModels.h"

#include <gtest/gtest.h>

TEST(NmeaTalkers, TableRowsAndDefault)
{
    EXPECT_STREQ(sounder::nmeaTalkerForModel(sounder::VXA1), "SD");
    EXPECT_STREQ(sounder::nmeaTalkerForModel(sounder::VXS1), "SD");
    EXPECT_STREQ(sounder::nmeaTalkerForModel(sounder::VXM1), "VL");
    EXPECT_STREQ(sounder::nmeaTalkerForModel(0), "VL");
    EXPECT_EQ(sounder::nmeaTalker("GP", sounder::VXA1), "GP");
    EXPECT_EQ(sounder::nmeaTalker("G", sounder::VXA1), "SD");
}
