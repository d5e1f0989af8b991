#include "util/StringUtils.h"

#include <gtest/gtest.h>

namespace
{

using Parts = std::vector<std::string>;

TEST(StringUtils, NormalizeSlashesCollapsesThenConverts)
{
    EXPECT_EQ(normalizeSlashes("a//b\\\\c/", false), "a\\b\\c\\");
    EXPECT_EQ(normalizeSlashes("a//b\\\\c/", true), "a/b/c/");
    // A '\' next to a '/' becomes one separator only after conversion.
    EXPECT_EQ(normalizeSlashes("a\\/b", true), "a/b");
    EXPECT_EQ(normalizeSlashes("a/\\b", false), "a\\b");
    EXPECT_EQ(normalizeSlashes("", true), "");
}

TEST(StringUtils, CollapseSlashesKeepsMixedSeparators)
{
    EXPECT_EQ(collapseSlashes("//a///b\\\\\\c\\/d"), "/a/b\\c\\/d");
    EXPECT_EQ(collapseSlashes("abc"), "abc");
}

TEST(StringUtils, TrimLowerRemovesWhitespaceAndLowers)
{
    EXPECT_EQ(trimLower(" \tAbC\r\n"), "abc");
    EXPECT_EQ(trimLower("A b"), "a b") << "inner blanks stay";
    EXPECT_EQ(trimLower(" \t\r\n"), "");
}

TEST(StringUtils, TrimCharsRemovesTheSetFromBothEnds)
{
    EXPECT_EQ(trimChars("   ", " "), "");
    EXPECT_EQ(trimChars("", " "), "");
    EXPECT_EQ(trimChars("xxaxbxx", "x"), "axb");
    EXPECT_EQ(trimChars("-+a+-", "+-"), "a");
    EXPECT_EQ(trimChars("abc", ""), "abc");
}

TEST(StringUtils, CleanPathGivesTheComparableForm)
{
    EXPECT_EQ(cleanPath("  C:/Survey//Lines\\\\0001.VLALL \n"), "c:\\survey\\lines\\0001.vlall");
    EXPECT_EQ(cleanPath("C:\\survey\\lines\\0001.vlall"), cleanPath("c:/SURVEY/lines//0001.vlall"));
}

TEST(StringUtils, ToUpperWorksInPlace)
{
    std::string text = "vxa1_40:a-z";
    toUpper(text);
    EXPECT_EQ(text, "VXA1_40:A-Z");
}

TEST(StringUtils, SplitStringGivesThePartsBetweenDelimiters)
{
    const struct
    {
        std::string text;
        char delimiter;
        Parts expected;
    } cases[] = {
        {"a:b", ':', {"a", "b"}},
        {"", ':', {}},
        {"abc", ':', {"abc"}},
        {"a::b", ':', {"a", "", "b"}},
        {"a:b:", ':', {"a", "b"}},
        {":a", ':', {"", "a"}},
        {":", ':', {""}},
        {"a::", ':', {"a", ""}},
        {"$VLORV,1,x", ',', {"$VLORV", "1", "x"}},
        {std::string("a\0b", 3), '\0', {"a", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitString(c.text, c.delimiter), c.expected) << '"' << c.text << '"';
}

} // namespace
