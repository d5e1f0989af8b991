#include "LogTrace/LogTrace.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct LogTraceTest : testing::Test
{
    LogCapture capture{"LogTrace"};
    LogTrace trace{"ignored.log", 1000000};
};

TEST_F(LogTraceTest, FormatsArgumentsAndKeepsPercentInArguments)
{
    trace.Append("DATABASE INFO: ver. %i, proc. %s\n", 7, "50% done");
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0], "DATABASE INFO: ver. 7, proc. 50% done\n");
}

TEST_F(LogTraceTest, CutsOutputAtTheBufferEnd)
{
    const std::string longText(LogTrace::BUFFER_SIZE + 500, 'a');
    trace.Append("%s", longText.c_str());
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0], std::string(LogTrace::BUFFER_SIZE - 1, 'a'));
}

TEST_F(LogTraceTest, ConsoleEchoFollowsTheFlagAndLoggerAlwaysGetsTheText)
{
    testing::internal::CaptureStderr();
    trace.Append("%s", "before");
    trace.EnableConsole(true);
    trace.Append("%s", "echoed");
    trace.EnableConsole(false);
    trace.Append("%s", "after");
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(console, "echoed\n");
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"before", "echoed", "after"}));
}

TEST_F(LogTraceTest, NullFormatIsIgnored)
{
    trace.Append(nullptr);
    EXPECT_TRUE(capture.messages().empty());
}
} // namespace
