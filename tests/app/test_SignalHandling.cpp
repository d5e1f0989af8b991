#include "platform/SignalHandling.h"

#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
// Each signal reaches every listener, then the terminate callback; a removed listener hears no more.
TEST(SignalHandling, ListenersHearEachSignalBeforeTheTerminateCallback)
{
    std::mutex lock;
    std::vector<std::string> calls;
    const auto note = [&](const std::string& who, int signo)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(who + std::to_string(signo));
    };
    const int first = platform::addTerminationListener([&](int signo) { note("first:", signo); });
    const int second = platform::addTerminationListener([&](int signo) { note("second:", signo); });
    platform::installTerminationHandler([&](int signo) { note("terminate:", signo); });
    const auto count = [&]
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls.size();
    };

    raise(SIGTERM);
    ASSERT_TRUE(waitFor([&] { return count() == 3; }));
    platform::removeTerminationListener(first);
    raise(SIGINT);
    ASSERT_TRUE(waitFor([&] { return count() == 5; }));
    platform::removeTerminationListener(second);
    platform::removeTerminationHandler();

    const std::string term = std::to_string(SIGTERM), intr = std::to_string(SIGINT);
    EXPECT_EQ(calls, (std::vector<std::string>{"first:" + term, "second:" + term, "terminate:" + term,
                                               "second:" + intr, "terminate:" + intr}));
}
} // namespace
