#include "makeXYZ_RT/DepthSentences.h"

#include "tests/makeXYZ_RT/FanFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>

using namespace depthsentences;
using qrxtest::FanFixture;
using qrxtest::FanValues;

namespace
{

std::string vlorv(const std::vector<FanFixture>& fans)
{
    std::vector<tagFanView> views;
    for (const FanFixture& fan : fans)
        views.push_back(fan.view());
    return buildVLORV31Sentence(631, 40, views.data(), int(views.size()));
}

// Field n (0 = "$VLORV") of a "$VLORV,31" text.
std::string field(const std::string& text, int n)
{
    std::istringstream in(text);
    std::string part;
    for (int i = 0; i <= n; ++i)
        std::getline(in, part, ',');
    return part;
}

TEST(NmeaChecksum, XorUpToFirstStar)
{
    EXPECT_EQ(nmeaChecksum(""), 0);
    EXPECT_EQ(nmeaChecksum("A"), 0x41);
    EXPECT_EQ(nmeaChecksum("AB*CD"), 0x41 ^ 0x42);
    EXPECT_EQ(nmeaChecksum(std::string("\xff", 1)), 255);
}

TEST(VLORV31Sentence, SingleFanExactText)
{
    EXPECT_EQ(vlorv({FanFixture()}),
              "$VLORV,31,631,40,256,250,2525,450,8275,4050,4225,1.50,-2.25,3.06,2025,3075,*6f\n\r");
}

// Counts summed, depths averaged, the smaller minimum and the larger maximum; the rest from fan 0.
TEST(VLORV31Sentence, PairCombinesBothFans)
{
    FanValues second;
    second.depth = 26.5f;
    second.minDepth = 19.75f;
    second.maxDepth = 31.0f;
    second.countA = 200;
    second.countB = 190;
    second.valueA = 99.0f;
    second.port = 1.0f;
    second.fanIndex = 1;
    EXPECT_EQ(vlorv({FanFixture(), FanFixture(second)}),
              "$VLORV,31,631,40,456,440,2575,450,8275,4050,4225,1.50,-2.25,3.06,1975,3100,*67\n\r");
}

struct CutCase
{
    const char* name;
    std::function<void(FanValues&)> set;
    int field; // 0 "$VLORV", 1 "31", 2 model, 3 serial, 4..10 integers, 11..13 decimals, 14..15
    const char* expected;
};

TEST(VLORV31Sentence, CutsAndNegativeWidths)
{
    const std::vector<CutCase> cases = {
        {"first decimal at 12000 kept", [](FanValues& v) { v.valueA = 12000.0f; }, 11, "12000.00"},
        {"first decimal above 12000", [](FanValues& v) { v.valueA = 12000.5f; }, 11, "0.00"},
        {"first decimal below -12000", [](FanValues& v) { v.valueA = -12001.0f; }, 11, "0.00"},
        {"second decimal above 10000", [](FanValues& v) { v.valueB = 10000.5f; }, 12, "0.00"},
        {"second decimal at -10000 kept", [](FanValues& v) { v.valueB = -10000.0f; }, 12, "-10000.00"},
        {"third decimal below -10000", [](FanValues& v) { v.valueC = -10000.5f; }, 13, "0.00"},
        {"negative port width gives 0", [](FanValues& v) { v.port = -1.0f; }, 9, "0"},
        {"sum keeps the negative port", [](FanValues& v) { v.port = -1.0f; }, 8, "4125"},
        {"negative starboard width gives 0", [](FanValues& v) { v.stbd = -0.5f; }, 10, "0"},
        {"depth rounded by adding 0.5", [](FanValues& v) { v.depth = 10.256f; }, 6, "1001"},
    };
    for (const CutCase& c : cases)
    {
        FanValues values;
        c.set(values);
        const std::string text = vlorv({FanFixture(values)});
        EXPECT_EQ(field(text, c.field), c.expected) << c.name << ": " << text;
        const std::size_t star = text.find('*');
        char sum[3];
        std::snprintf(sum, sizeof(sum), "%02x", nmeaChecksum(text.substr(1)));
        EXPECT_EQ(text.substr(star + 1), std::string(sum) + "\n\r") << c.name;
    }
}

TEST(DepthSentences, DptAndDbsExactWithUpperCaseChecksum)
{
    const FanFixture fan;
    EXPECT_EQ(buildDptSentence("VL", fan.view()), "$VLDPT,20.75,4.50,12000.0*6A\r\n");
    // Checksum 0x0C: two digits, leading zero kept.
    EXPECT_EQ(buildDbsSentence("VL", fan.view()), "$VLDBS,82.8412,f,25.25,M,13.8069,F*0C\r\n");
    EXPECT_EQ(buildDbsSentence("SD", fan.view()), "$SDDBS,82.8412,f,25.25,M,13.8069,F*01\r\n");
}

// Depths whose value in feet lies exactly halfway at the sixth digit: the division by 0.3048
// keeps the tie (and rounds it up), where a product with the reciprocal falls just below it.
TEST(DepthSentences, DbsFeetAtRoundingTies)
{
    struct
    {
        float depth;
        const char* sentence;
    } const cases[] = {
        {17.859375f, "$VLDBS,58.5938,f,17.8594,M,9.76563,F*08\r\n"},
        {35.71875f, "$VLDBS,117.188,f,35.7188,M,19.5313,F*06\r\n"},
        {178.59375f, "$VLDBS,585.938,f,178.594,M,97.6563,F*08\r\n"},
        {357.1875f, "$VLDBS,1171.88,f,357.188,M,195.313,F*06\r\n"},
    };
    for (const auto& c : cases)
    {
        FanValues values;
        values.depth = c.depth;
        values.waterline = 0.0f;
        EXPECT_EQ(buildDbsSentence("VL", FanFixture(values).view()), c.sentence) << c.depth;
    }
}

TEST(DepthSentences, TalkerWithPercentStaysText)
{
    EXPECT_EQ(buildDbsSentence("%2", FanFixture().view()).rfind("$%2DBS,82.8412,f,25.25,M,13.8069,F*", 0),
              0u);
}

} // namespace
