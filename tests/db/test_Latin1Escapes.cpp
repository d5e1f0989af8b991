// Latin-1 escapes of the message catalogue into UTF-8.

#include <gtest/gtest.h>

#include "db/Latin1Escapes.h"

namespace
{

std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

TEST(Latin1Escapes, EscapeTable)
{
    buildLatin1EscapeTable();
    EXPECT_EQ(escapeChar(198), "\\u00C6");
    EXPECT_EQ(escapeChar(161), "\\u00A1");
    EXPECT_EQ(escapeChar(252), "\\u00FC");
    EXPECT_EQ(escapeChar(186), bytes({186}));
    EXPECT_EQ(escapeChar(224), bytes({224})); // not in the table
    EXPECT_EQ(escapeChar('A'), "A");
    EXPECT_EQ(escapeChar(0), "");
    EXPECT_EQ(escapeLatin1("K" + bytes({248}) + "l"), "K\\u00F8l");
}

struct tagDecodeCase
{
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const tagDecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DecodeTest : public ::testing::TestWithParam<tagDecodeCase>
{
};

TEST_P(DecodeTest, Decodes)
{
    EXPECT_EQ(decodeUnicodeEscapes(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    ::testing::Values(
        tagDecodeCase{"Latin1Letter", bytes({230}), bytes({0xC3, 0xA6})}, // a Latin-1 letter of the table
        tagDecodeCase{"LetterInText", "x" + bytes({198}) + "y", "x" + bytes({0xC3, 0x86}) + "y"},
        tagDecodeCase{"CodePointTooLarge", "\\u263A", ""},                // 2048 or more: nothing
        tagDecodeCase{"FewerDigits", "\\u41", "A"},                       // fewer than four digits
        tagDecodeCase{"LowerCaseDigits", "\\u00e6", bytes({0xC3, 0xA6})}, // lower-case digits
        tagDecodeCase{"AtMostFourDigits", "\\u0041BC", "ABC"},            // at most four digits
        tagDecodeCase{"NoDigit", "\\ux", "ux"},                           // no digit: the letter u
        tagDecodeCase{"OtherEscape", "\\b", "b"}, tagDecodeCase{"TrailingBackslash", "end\\", "end\\"},
        tagDecodeCase{"EscapedBackslash", "\\\\", "\\"},
        tagDecodeCase{"HighBytesDropped", bytes({186}) + "a" + bytes({224}),
                      "a"}, // unescaped high bytes dropped
        tagDecodeCase{"BackslashBeforeLetter", "\\" + bytes({233}),
                      "\\u00E9"}, // the escape's backslash is eaten
        tagDecodeCase{"Plain", "plain", "plain"}),
    [](const ::testing::TestParamInfo<tagDecodeCase>& info) { return std::string(info.param.name); });

} // namespace
