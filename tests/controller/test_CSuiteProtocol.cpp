#include "controller/CSuiteProtocol.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct ParseCase
{
    const char* name;
    std::string text;
    tagParsedCommand::EKind kind;
    int signalId;      // for SIGNAL
    const char* error; // for BAD_NUMBER
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class SuiteProtocolParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(SuiteProtocolParse, GivesSignalOrReason)
{
    const ParseCase& c = GetParam();
    tagParsedCommand p = CSuiteProtocol::parse(c.text.data(), c.text.size());
    EXPECT_EQ(p.kind, c.kind);
    if (c.kind == tagParsedCommand::SIGNAL)
    {
        EXPECT_EQ(p.signalId, c.signalId);
    }
    if (c.kind == tagParsedCommand::BAD_NUMBER)
    {
        EXPECT_EQ(p.error, c.error);
    }
}

using K = tagParsedCommand;
INSTANTIATE_TEST_SUITE_P(
    Texts, SuiteProtocolParse,
    ::testing::Values(
        ParseCase{"bare", "$VLORV,6", K::SIGNAL, 50006, ""},
        ParseCase{"lineEnd", "$VLORV,6,\n\r", K::SIGNAL, 50006, ""},
        ParseCase{"blankBefore", "$VLORV, 6", K::SIGNAL, 50006, ""},
        ParseCase{"tabAndPlus", "$VLORV,\t+24,x", K::SIGNAL, 50024, ""},
        ParseCase{"trailingChars", "$VLORV,3abc", K::SIGNAL, 50003, ""},
        ParseCase{"withFields", "$VLORV,1,7,D:\\s\\0007_x.vlall\n\r", K::SIGNAL, 50001, ""},
        ParseCase{"zero", "$VLORV,0", K::SIGNAL, 50000, ""},
        ParseCase{"highest", "$VLORV,1099", K::SIGNAL, 51099, ""},
        // Numbers outside the suite's range must not reach internal ids.
        ParseCase{"internalEvent", "$VLORV,2002", K::UNKNOWN, 0, ""},
        ParseCase{"datagramId", "$VLORV,2016", K::UNKNOWN, 0, ""},
        ParseCase{"rRange", "$VLORV,1120", K::UNKNOWN, 0, ""},
        ParseCase{"negative", "$VLORV,-1", K::UNKNOWN, 0, ""},
        ParseCase{"negativeBig", "$VLORV,-50001", K::UNKNOWN, 0, ""},
        ParseCase{"letter", "$VLORV,x", K::BAD_NUMBER, 0, "invalid stoi argument"},
        ParseCase{"emptyField", "$VLORV,,6", K::BAD_NUMBER, 0, "invalid stoi argument"},
        ParseCase{"signOnly", "$VLORV,-", K::BAD_NUMBER, 0, "invalid stoi argument"},
        ParseCase{"huge", "$VLORV,99999999999999999999", K::BAD_NUMBER, 0, "stoi argument out of range"},
        ParseCase{"noComma", "$VLORV", K::BAD_NUMBER, 0, "missing message number"},
        ParseCase{"noNumber", "$VLORV6", K::BAD_NUMBER, 0, "missing message number"},
        ParseCase{"r20", "$VLR20,x", K::SIGNAL, 51120, ""},
        ParseCase{"r00", "$VLR00", K::SIGNAL, 51100, ""},
        ParseCase{"r10", "$ABR10", K::SIGNAL, 51110, ""},
        ParseCase{"r14", "$VLR14", K::SIGNAL, 51114, ""},
        ParseCase{"r30", "$VLR30", K::SIGNAL, 51130, ""},
        ParseCase{"oneDigitComma", "$VLR2,", K::UNKNOWN_R, 0, ""},
        ParseCase{"r15", "$VLR15", K::UNKNOWN_R, 0, ""},
        ParseCase{"r99", "$VLR99,abc", K::UNKNOWN_R, 0, ""},
        ParseCase{"rNoDigits", "$VLRxx", K::UNKNOWN_R, 0, ""},
        ParseCase{"rShortEnd", "$VLR", K::UNKNOWN, 0, ""},
        ParseCase{"mrz", "#MRZ\x01\x02\x03", K::UNKNOWN, 0, ""},
        ParseCase{"garbage", "hello world", K::UNKNOWN, 0, ""},
        ParseCase{"empty", "", K::UNKNOWN, 0, ""},
        ParseCase{"lowerTalker", "$vlorv,6", K::UNKNOWN, 0, ""},
        ParseCase{"embeddedNul", std::string("$VLORV,6\0,7", 11), K::SIGNAL, 50006, ""}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(SuiteProtocol, OneDigitRIsRead)
{
    // "$VLR0," reads the single digit 0: a known request.
    tagParsedCommand p = CSuiteProtocol::parse("$VLR0,", 6);
    EXPECT_EQ(p.kind, tagParsedCommand::SIGNAL);
    EXPECT_EQ(p.signalId, 51100);
}

TEST(SuiteProtocol, NeverReadsPastTheLength)
{
    // Only the first four bytes are handed over; "$VLORV,6" beyond them must not be seen.
    const char buffer[] = "$VLORV,6";
    EXPECT_EQ(CSuiteProtocol::parse(buffer, 4).kind, tagParsedCommand::UNKNOWN);
    const char r[] = "$VLR20";
    EXPECT_EQ(CSuiteProtocol::parse(r, 5).kind, tagParsedCommand::UNKNOWN_R); // "$VLR2" only
}

TEST(SuiteProtocol, UnknownReportCarriesAtMostFifteenCharacters)
{
    const std::string mrz = "#MRZ0123456789ABCDEFGH";
    tagParsedCommand p = CSuiteProtocol::parse(mrz.data(), mrz.size());
    EXPECT_EQ(CSuiteProtocol::unknownReport(p, mrz.data(), mrz.size()), "Unknown datagram!!\n#MRZ0123456789A");

    const std::string r15 = "$VLR15";
    p = CSuiteProtocol::parse(r15.data(), r15.size());
    EXPECT_EQ(CSuiteProtocol::unknownReport(p, r15.data(), r15.size()), "Unknown R-datagram!\n$VLR15");

    p = CSuiteProtocol::parse("", 0);
    EXPECT_EQ(CSuiteProtocol::unknownReport(p, "", 0), "Unknown datagram!!\n");
}

struct BuildCase
{
    const char* name;
    std::string built;
    std::string expected;
};

void PrintTo(const BuildCase& c, std::ostream* os)
{
    *os << c.name;
}

class SuiteProtocolBuild : public ::testing::TestWithParam<BuildCase>
{
};

TEST_P(SuiteProtocolBuild, ExactBytes)
{
    EXPECT_EQ(GetParam().built, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SuiteProtocolBuild,
    ::testing::Values(
        BuildCase{"msg1", CSuiteProtocol::makeMsg1(7, "D:\\s\\0007_x.vlall"), "$VLORV,1,7,D:\\s\\0007_x.vlall\n\r"},
        BuildCase{"msg1Max", CSuiteProtocol::makeMsg1(65535, "f"), "$VLORV,1,65535,f\n\r"},
        BuildCase{"msg4on", CSuiteProtocol::makeMsg4(true), "$VLORV,4,1\n\r"},
        BuildCase{"msg4off", CSuiteProtocol::makeMsg4(false), "$VLORV,4,0\n\r"},
        BuildCase{"msg7", CSuiteProtocol::makeMsg7(), "$VLORV,7,\n\r"},
        BuildCase{"msg25", CSuiteProtocol::makeMsg25(9999, "D:\\9999Default.vlall"),
                  "$VLORV,25,9999,D:\\9999Default.vlall\n\r"},
        BuildCase{"msg454", CSuiteProtocol::makeMsg454("SND1"), "$VLORV,454,SND1\n\r"},
        BuildCase{"msg454NoName", CSuiteProtocol::makeMsg454(""), "$VLORV,454,\n\r"},
        BuildCase{"msg460", CSuiteProtocol::makeMsg460("S"), "$VLORV,460,S,\n\r"},
        BuildCase{"msg461", CSuiteProtocol::makeMsg461("S"), "$VLORV,461,S,\n\r"},
        BuildCase{"msg462", CSuiteProtocol::makeMsg462("S"), "$VLORV,462,S,\n\r"},
        BuildCase{"msg463", CSuiteProtocol::makeMsg463(""), "$VLORV,463,,\n\r"},
        BuildCase{"msg751", CSuiteProtocol::makeMsg751(10, 3, "1048576", "-1"), "$VLORV,751,10_3:1048576,-1\n\r"},
        BuildCase{"msg753",
                  CSuiteProtocol::makeMsg753(10, 3, "D:\\", "RAW1", 1, 0, 100, 512.25, 1863.01),
                  "$VLORV,753,10_3:D:\\,RAW1,1,0,100.00,512.25,1863.01,\n\r"},
        BuildCase{"msg754",
                  CSuiteProtocol::makeMsg754Head(1) +
                      CSuiteProtocol::makeMsg754Entry("D:\\", "RAW1", 1, 0, 100, 512.25, 1863.01) +
                      CSuiteProtocol::makeMsg754Tail(),
                  "$VLORV,754,1,D:/,RAW1,1,0,100.00,512.25,1863.01,\n\r"},
        BuildCase{"msg999", CSuiteProtocol::makeMsg999(10, 3, "D:\\s\\0007_x.vlall"),
                  "$VLORV,999,10,3,D:\\s\\0007_x.vlall\n\r"}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

TEST(SuiteProtocol, Msg1HasThirtyBytes)
{
    EXPECT_EQ(CSuiteProtocol::makeMsg1(7, "D:\\s\\0007_x.vlall").size(), 30u);
    EXPECT_EQ(CSuiteProtocol::makeMsg4(true).size(), 12u);
    EXPECT_EQ(CSuiteProtocol::makeMsg7().size(), 11u);
}

} // namespace
