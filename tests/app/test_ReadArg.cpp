#include "app/ReadArg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// argv as the program gets it: program name first.
struct Args
{
    explicit Args(std::vector<std::string> words) : m_words(std::move(words))
    {
        m_words.insert(m_words.begin(), "qrx");
        for (auto& w : m_words)
            m_argv.push_back(w.data());
    }
    int argc() const { return static_cast<int>(m_argv.size()); }
    char** argv() { return m_argv.data(); }

    std::vector<std::string> m_words;
    std::vector<char*> m_argv;
};

TEST(ReadArg, NumericConversions)
{
    struct Case
    {
        const char* format;
        std::vector<std::string> args;
        int expected;
    };
    const Case cases[] = {
        {"-n %i", {"-n", "42"}, 42},
        {"-n %l", {"-n", "-7"}, -7},
        {"-n %x", {"-n", "1f"}, 0x1f},
        {"-n %x", {"-n", "0x1F"}, 0x1f},
        {"-n %i", {"-n", "0x1f"}, 0}, // decimal reading stops at the 'x'
        {"-n %i", {"-n"}, 0},         // beyond the last argument
        {"-n %i", {"-m", "1", "-n", "9"}, 9},
    };
    for (const Case& c : cases)
    {
        Args a(c.args);
        int value = -1;
        EXPECT_EQ(ReadArg(a.argc(), a.argv(), c.format, &value), 2) << c.format;
        EXPECT_EQ(value, c.expected) << c.format << " " << c.args.back();
    }
}

TEST(ReadArg, ByteDoubleAndTextConversions)
{
    Args a({"-v", "31", "2.5", "text"});
    char byte = 0;
    double real = 0.0;
    char* text = nullptr;
    EXPECT_EQ(ReadArg(a.argc(), a.argv(), "-v %c %d %s", &byte, &real, &text), 2);
    EXPECT_EQ(byte, 31);
    EXPECT_DOUBLE_EQ(real, 2.5);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text, a.argv()[4]); // the argument itself, not a copy
}

TEST(ReadArg, TextBeyondTheLastArgumentIsNull)
{
    Args a({"-name"});
    char* text = a.argv()[0];
    EXPECT_EQ(ReadArg(a.argc(), a.argv(), "-name %s", &text), 2);
    EXPECT_EQ(text, nullptr);
}

TEST(ReadArg, OptionMustEqualTheArgument)
{
    Args a({"-helpme", "-debugx", "3"});
    EXPECT_EQ(ReadArg(a.argc(), a.argv(), "-help"), 1);
    int v = 5;
    EXPECT_EQ(ReadArg(a.argc(), a.argv(), "-debug %i", &v), 1);
    EXPECT_EQ(v, 5); // untouched when absent
    Args b({"-help"});
    EXPECT_EQ(ReadArg(b.argc(), b.argv(), "-help"), 2);
}

TEST(ReadArg, ProgramNameIsNotAnOption)
{
    Args a({});
    a.m_argv[0] = const_cast<char*>("-help");
    EXPECT_EQ(ReadArg(a.argc(), a.argv(), "-help"), 1);
}

TEST(ReadArg, OptionNameIsCutAt39Characters)
{
    const std::string longName = "-" + std::string(44, 'a');
    Args a({longName.substr(0, 39)});
    EXPECT_EQ(ReadArg(a.argc(), a.argv(), longName.c_str()), 2);
}

TEST(ReadArg, FormatErrorsWriteTheirTextsToStandardError)
{
    struct Case
    {
        const char* format;
        const char* stderrText;
    };
    const Case cases[] = {
        {"name %s", "\n\nReadArg: Missing '-' in call argument.\n"},
        {"-name %q", "\n\nReadArg: Faulty unnamed argument type\n"},
        {"-name %", "\n\nReadArg: Faulty unnamed argument type\n"},
    };
    for (const Case& c : cases)
    {
        Args a({"-name", "x"});
        char* text = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(ReadArg(a.argc(), a.argv(), c.format, &text), 0) << c.format;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText) << c.format;
    }
}

TEST(ReadArg, AbsentOptionWithFaultyTypeIsNotReported)
{
    Args a({});
    int v = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadArg(a.argc(), a.argv(), "-x %q", &v), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
} // namespace
