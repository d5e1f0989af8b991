#include "controller/CStatusSentence.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

struct SentenceCase
{
    const char* name;
    const char* tag;
    unsigned model;
    const char* survey;
    unsigned line;
    unsigned serial;
    std::string expected;
};

void PrintTo(const SentenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatusSentence : public ::testing::TestWithParam<SentenceCase>
{
};

TEST_P(StatusSentence, ExactBytes)
{
    const SentenceCase& c = GetParam();
    EXPECT_EQ(CStatusSentence::build(c.tag, c.model, c.survey, c.line, c.serial), c.expected);
}

// The sentence with its checksum worked out here: the XOR of every character after the '$'.
std::string withSum(const std::string& body)
{
    unsigned char x = 0;
    for (std::size_t i = 1; i < body.size(); ++i)
        x ^= static_cast<unsigned char>(body[i]);
    char sum[3];
    std::snprintf(sum, sizeof(sum), "%02X", x);
    return body + "*" + sum + "\\\n\r";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StatusSentence,
    ::testing::Values(
        SentenceCase{"knownExample", "R00", 10, "S1", 3, 2,
                     "$VLR00,VXX=10,ROP=,SID=S1,PLN=0003,PLL=,COM=Serial number: 2*05\\\n\r"},
        SentenceCase{"emptySurvey", "R12", 10, "", 7, 2,
                     withSum("$VLR12,VXX=10,ROP=,SID=,PLN=0007,PLL=,COM=Serial number: 2")},
        SentenceCase{"wideLine", "R10", 641, "North", 12345, 101,
                     withSum("$VLR10,VXX=641,ROP=,SID=North,PLN=12345,PLL=,COM=Serial number: 101")},
        // A '*' in the survey name is part of the checksummed text, not its end.
        SentenceCase{"starInSurvey", "R12", 10, "A*B", 1, 2,
                     withSum("$VLR12,VXX=10,ROP=,SID=A*B,PLN=0001,PLL=,COM=Serial number: 2")}),
    [](const ::testing::TestParamInfo<SentenceCase>& info) { return std::string(info.param.name); });

TEST(StatusSentenceChecksum, XorsBetweenDollarAndStar)
{
    EXPECT_EQ(CStatusSentence::checksum("$A*"), 'A');
    EXPECT_EQ(CStatusSentence::checksum("$AB*zz"), 'A' ^ 'B');
    EXPECT_EQ(CStatusSentence::checksum("$*"), 0);
    EXPECT_EQ(CStatusSentence::checksum("$A*B*"), 'A' ^ '*' ^ 'B');
    // A checksum below 0x10 keeps its leading zero and upper-case digits.
    std::string s = CStatusSentence::build("R00", 10, "S1", 3, 2);
    EXPECT_EQ(s.substr(s.size() - 6), "*05\\\n\r");
}

TEST(StatusSentenceType, IsTalkerAndTag)
{
    std::string s = CStatusSentence::build("R12", 1, "x", 1, 1);
    EXPECT_EQ(s.substr(0, CStatusSentence::TYPE_LEN), "$VLR12");
}

} // namespace
