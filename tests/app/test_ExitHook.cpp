#include "platform/ExitHook.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace
{
TEST(ExitHook, HooksRunOnceLastRegisteredFirst)
{
    std::string order;
    platform::registerFlushHook([&] { order += "a"; });
    platform::registerFlushHook([&] { throw std::runtime_error("failing hook"); });
    platform::registerFlushHook([&] { order += "c"; });
    platform::runFlushHookOnce();
    EXPECT_EQ(order, "ca"); // a throwing hook does not stop the others
    platform::runFlushHookOnce();
    EXPECT_EQ(order, "ca");
}

TEST(ExitHookDeathTest, ImmediateExitRunsTheHookFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::registerFlushHook([] { std::fputs("flushed by hook", stderr); });
            std::printf("buffered output"); // stdio buffers are flushed before _exit as well
            platform::exitImmediately(0);
        },
        testing::ExitedWithCode(0), "flushed by hook");
}

TEST(ExitHookDeathTest, HookThatExitsItselfDoesNotRecurse)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::registerFlushHook([] { std::fputs("once", stderr); });
            platform::registerFlushHook([] { platform::exitImmediately(3); });
            platform::exitImmediately(0);
        },
        testing::ExitedWithCode(3), "^$");
}
} // namespace
