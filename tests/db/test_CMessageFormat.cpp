// The checked formatter of catalogue texts: a table of texts, arguments and results.

#include <gtest/gtest.h>

#include <cctype>

#include "db/CMessageFormat.h"

namespace
{

struct tagFormatCase
{
    const char* format;
    FormatArgs args;
    std::string expected;
};

// Names the case in test lists by its format, spelled with letters only.
void PrintTo(const tagFormatCase& c, std::ostream* os)
{
    for (const char* p = c.format; *p; ++p)
        *os << (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
}

class MessageFormatTest : public ::testing::TestWithParam<tagFormatCase>
{
};

TEST_P(MessageFormatTest, RendersAsPrintfOrQuestionMark)
{
    const tagFormatCase& c = GetParam();
    EXPECT_EQ(CMessageFormat::format(c.format, c.args), c.expected) << c.format;
}

const char* const kNullText = nullptr;

INSTANTIATE_TEST_SUITE_P(
    Conversions, MessageFormatTest,
    ::testing::Values(
        tagFormatCase{"plain text", {}, "plain text"},
        tagFormatCase{"type: %i, serial number: %i.", {631, 40}, "type: 631, serial number: 40."},
        tagFormatCase{"%d|%5d|%-5d|%05d|%+d|% d", {-42, 7, 7, -42, 5, 5}, "-42|    7|7    |-0042|+5| 5"},
        tagFormatCase{"%u %x %X %o %#x", {4000000000u, 255, 255, 8, 255}, "4000000000 ff FF 10 0xff"},
        tagFormatCase{"%u %X", {-1, -1}, "4294967295 FFFFFFFF"},
        tagFormatCase{"%ld %lu %lld %hd %zu", {1L, 2UL, 3LL, 4, std::size_t(5)}, "1 2 3 4 5"},
        tagFormatCase{"%c%c", {'O', 75}, "OK"},
        tagFormatCase{"%f %.2f %8.3f %e %g %g",
                      {1.5, 3.14159, 2.0, 12345.678, 0.0001, 1e20},
                      "1.500000 3.14    2.000 1.234568e+04 0.0001 1e+20"},
        tagFormatCase{"%.1f", {3}, "3.0"}, // an integer for a number conversion
        tagFormatCase{
            "%s|%10s|%-6s|%.3s", {"a", std::string("right"), "left", "abcdef"}, "a|     right|left  |abc"},
        tagFormatCase{"%*d|%-*d|%.*f", {4, 7, 3, 1, 2, 3.14159}, "   7|1  |3.14"},
        tagFormatCase{"%*d", {-4, 7}, "7   "}, tagFormatCase{"100%% sure, 50%%", {}, "100% sure, 50%"},
        // Missing and mismatched arguments.
        tagFormatCase{"%i of %i", {1}, "1 of ?"}, tagFormatCase{"%s", {}, "?"},
        tagFormatCase{"%s %s", {5, "x"}, "? x"}, tagFormatCase{"%d %c", {"text", "t"}, "? ?"},
        tagFormatCase{"%d", {2.5}, "?"}, tagFormatCase{"%f", {"1.0"}, "?"},
        tagFormatCase{"%s", {kNullText}, "?"}, tagFormatCase{"%*d", {"w", 5}, "?"},
        tagFormatCase{"%p", {5}, "%p"},
        // %n writes nothing and takes no argument.
        tagFormatCase{"a%nb%d", {9}, "a?b9"}, tagFormatCase{"%hhn%s", {"x"}, "?x"},
        // Unknown conversions and a trailing percent are copied.
        tagFormatCase{"%y %d", {1}, "%y 1"}, tagFormatCase{"50%", {}, "50%"},
        // Extra arguments are ignored.
        tagFormatCase{"%d", {1, 2, 3}, "1"}));

TEST(MessageFormat, HugeWidthsAreBounded)
{
    const std::string out = CMessageFormat::format("%999999999d", {1});
    EXPECT_EQ(out.size(), 4096u);
    EXPECT_EQ(out.back(), '1');
    EXPECT_EQ(CMessageFormat::format("%.99999999s", {"abc"}), "abc");
    EXPECT_EQ(CMessageFormat::format("%*d", {INT64_MIN, 1}).size(), 4096u);
}

TEST(MessageFormat, TextsAreNotFormats)
{
    // A text argument is copied, never interpreted.
    EXPECT_EQ(CMessageFormat::format("file %s", {"%s%n%d"}), "file %s%n%d");
}

} // namespace
