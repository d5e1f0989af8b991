#include "platform/SignalHandling.h"

#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace
{
using qrxtest::waitFor;

void (*currentAction(int signo))(int)
{
    struct sigaction action = {};
    sigaction(signo, nullptr, &action);
    return action.sa_handler;
}

TEST(SignalHandling, TerminationSignalsReachTheCallbackOutsideSignalContext)
{
    std::atomic<int> received{0};
    std::atomic<int> last{0};
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> onOtherThread{false};
    platform::installTerminationHandler(
        [&](int signo)
        {
            last = signo;
            onOtherThread = std::this_thread::get_id() != mainThread;
            ++received;
        });

    raise(SIGTERM);
    ASSERT_TRUE(waitFor([&] { return received == 1; }));
    EXPECT_EQ(last, SIGTERM);
    EXPECT_TRUE(onOtherThread);
    raise(SIGINT);
    ASSERT_TRUE(waitFor([&] { return received == 2; }));
    EXPECT_EQ(last, SIGINT);

    platform::removeTerminationHandler();
    EXPECT_EQ(currentAction(SIGTERM), SIG_DFL);
    EXPECT_EQ(currentAction(SIGINT), SIG_DFL);
}

TEST(SignalHandling, SigpipeIsIgnored)
{
    platform::installTerminationHandler([](int) {});
    EXPECT_EQ(currentAction(SIGPIPE), SIG_IGN);
    raise(SIGPIPE); // would end the process otherwise
    platform::removeTerminationHandler();
}

TEST(SignalHandling, InstallingAgainReplacesTheCallback)
{
    std::atomic<int> first{0}, second{0};
    platform::installTerminationHandler([&](int) { ++first; });
    platform::installTerminationHandler([&](int) { ++second; });
    raise(SIGTERM);
    ASSERT_TRUE(waitFor([&] { return second == 1; }));
    EXPECT_EQ(first, 0);
    platform::removeTerminationHandler();
}
} // namespace
