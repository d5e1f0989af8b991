#include "db/Utf8Text.h"

#include <gtest/gtest.h>

TEST(Utf8Text, CutsWithoutSplittingACharacter)
{
    struct Case
    {
        const char* text;
        std::size_t maxBytes;
        const char* expected;
    };
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc"},
        {"ab\xC3\xA6", 3, "ab"},             // two-byte character straddling the cut
        {"ab\xC3\xA6x", 4, "ab\xC3\xA6"},    // ends just before the cut
        {"a\xE2\x82\xAC", 2, "a"},           // three-byte character, cut after its lead
        {"a\xE2\x82\xAC", 3, "a"},           // ... and inside it
        {"a\xF0\x9F\x98\x80z", 4, "a"},      // four-byte character
        {"a\xF0\x9F\x98\x80z", 5, "a\xF0\x9F\x98\x80"},
        {"ab\xE6x", 3, "ab\xE6"},            // Latin-1 letter: not UTF-8, cut as bytes
        {"ab\xAA\xBB", 3, "ab\xAA"},         // stray continuation bytes are cut as bytes
        {"\xC3\xA6", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(utf8Prefix(c.text, c.maxBytes), c.expected);
    }
}
