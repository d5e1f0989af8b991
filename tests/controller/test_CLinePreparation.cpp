#include "controller/CLinePreparation.h"

#include "util/SounderModels.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using P = CLinePreparation;

struct CommandCase
{
    std::string text;
    bool hasName;
    uint16_t line;
    std::string name;
    bool lineInRange = true;
};

TEST(LinePreparationTest, ParsesPrepareCommands)
{
    const CommandCase cases[] = {
        {"$VLORV,1,7,D:\\s\\0007_x.vlall\n\r", true, 7, "D:\\s\\0007_x.vlall"},
        {"$VLORV,25,9999,D:\\s\\9999Default.vlall\n\r", true, 9999, "D:\\s\\9999Default.vlall"},
        // Commas inside the name stay; runs of commas between fields count as one.
        {"$VLORV,1,,12,D:\\a,b.vlall\r\n", true, 12, "D:\\a,b.vlall"},
        {"$VLORV,1,3,/data/L3.vlall", true, 3, "/data/L3.vlall"},
        // No name after the line number: no file.
        {"$VLORV,1,7\n\r", false, 7, ""},
        {"$VLORV,1,7,\n\r", false, 7, ""},
        {"$VLORV,1", false, 0, ""},
        {"", false, 0, ""},
        // A line number past 16 bits, or negative, is marked and never wrapped.
        {"$VLORV,1,65535,D:\\s\\L.vlall\n\r", true, 65535, "D:\\s\\L.vlall"},
        {"$VLORV,1,65536,D:\\s\\L.vlall\n\r", true, 0, "D:\\s\\L.vlall", false},
        {"$VLORV,25,99999999,D:\\s\\9999Default.vlall\n\r", true, 0, "D:\\s\\9999Default.vlall", false},
        {"$VLORV,25,99999999999999999999999,D:\\s\\L.vlall\n\r", true, 0, "D:\\s\\L.vlall", false},
        {"$VLORV,1,-1,D:\\s\\L.vlall\n\r", true, 0, "D:\\s\\L.vlall", false},
    };
    for (const CommandCase& c : cases)
    {
        const P::tagPrepareCommand parsed = P::parseCommand(c.text.data(), c.text.size());
        EXPECT_EQ(parsed.hasName, c.hasName) << c.text;
        EXPECT_EQ(parsed.line, c.line) << c.text;
        EXPECT_EQ(parsed.name, c.name) << c.text;
        EXPECT_EQ(parsed.lineInRange, c.lineInRange) << c.text;
    }
    EXPECT_FALSE(P::parseCommand(nullptr, 4).hasName);
}

TEST(LinePreparationTest, FragIsAppendedOnceAndOnlyWithoutSeparateWaterColumn)
{
    EXPECT_EQ(P::withFrag("D:\\s\\L1.vlall", false), "D:\\s\\L1.vlall_frag");
    EXPECT_EQ(P::withFrag("D:\\s\\L1.vlall_frag", false), "D:\\s\\L1.vlall_frag")
        << "a survey change re-prepares the default file under its own name";
    EXPECT_EQ(P::withFrag("D:\\s\\L1.vlall", true), "D:\\s\\L1.vlall");
}

TEST(LinePreparationTest, ReplacesEveryTimeTokenWithUtcParts)
{
    const int64_t t = 1668168184; // 2022-11-11 12:03:04 UTC
    EXPECT_EQ(P::replaceTokens("D:\\s\\_TOKYEAR__TOKMONTH__L.vlall", t), "D:\\s\\202211_L.vlall");
    EXPECT_EQ(P::replaceTokens("_TOKDAY_-_TOKHOUR_-_TOKMIN_-_TOKSEC_-_TOKDAY_", t), "11-12-03-04-11");
    EXPECT_EQ(P::replaceTokens("plain.vlall", t), "plain.vlall");
    EXPECT_EQ(P::replaceTokens("_TOKYEAR_", 0), "1970");
}

TEST(LinePreparationTest, ResponseTimeoutFollowsTheModelsDepth)
{
    EXPECT_EQ(P::responseTimeoutMs(1), 74000u) << "an unknown model counts as 12000 m";
    EXPECT_EQ(P::responseTimeoutMs(sounder::VXD1), 74000u);
    EXPECT_EQ(P::responseTimeoutMs(sounder::VXA1), 11000u);
    EXPECT_EQ(P::responseTimeoutMs(sounder::VXS1), 4500u) << "never below 4500 ms";
}

} // namespace
