#include "CLineSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct Split
{
    std::vector<std::string> lines;
    std::string rest;
};

// The input appended in pieces of `piece` bytes, the lines taken after each append.
Split splitInPieces(const std::string& input, int piece)
{
    CLineSplitter splitter;
    Split out;
    for (std::size_t at = 0; at < input.size(); at += static_cast<std::size_t>(piece))
    {
        const std::string part = input.substr(at, static_cast<std::size_t>(piece));
        splitter.append(part.data(), static_cast<int>(part.size()));
        for (QByteArray line; splitter.next(&line);)
            out.lines.push_back(line.toStdString());
    }
    out.rest = splitter.takeRest().toStdString();
    return out;
}

} // namespace

// Every way of cutting the input into reads gives the same lines.
TEST(CLineSplitter, LinesAreTheSameHoweverTheInputIsCut)
{
    const struct
    {
        const char* input;
        std::vector<std::string> lines;
        const char* rest;
    } cases[] = {
        {"alert 4|a|b\nanswer 1 2 0\n", {"alert 4|a|b", "answer 1 2 0"}, ""},
        {"a\r\nb\n\n\r\nlast", {"a", "b", "", ""}, "last"},
        {"\n\n\n", {"", "", ""}, ""},
        {"no newline", {}, "no newline"},
        {"inner\rcr\n", {"inner\rcr"}, ""},
    };
    for (const auto& c : cases)
    {
        const std::string input = c.input;
        for (int piece = 1; piece <= static_cast<int>(input.size()); ++piece)
        {
            SCOPED_TRACE(input + " in pieces of " + std::to_string(piece));
            const Split split = splitInPieces(input, piece);
            EXPECT_EQ(split.lines, c.lines);
            EXPECT_EQ(split.rest, c.rest);
        }
    }
}

// A line longer than many reads, between short ones, comes out whole.
TEST(CLineSplitter, LongLineAcrossManyReadsComesOutWhole)
{
    const std::string longLine(1000000, 'x');
    const Split split = splitInPieces("a\n" + longLine + "\nb\n", 65536);
    ASSERT_EQ(split.lines.size(), 3u);
    EXPECT_EQ(split.lines[0], "a");
    EXPECT_EQ(split.lines[1], longLine);
    EXPECT_EQ(split.lines[2], "b");
    EXPECT_EQ(split.rest, "");
}
