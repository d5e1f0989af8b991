#include "fsm/CFsmInput.h"
#include "fsm/CFsmTimeSignal.h"
#include "fsm/CFsmTimer.h"
#include "fsm/CORVSignal.h"
#include "tests/fsm/FsmTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The timer list on bare queues; each pass() is one tick of the timer thread.
struct TimerFixture : testing::Test
{
    NullFsm owner;
    CFsmInput input{owner};
    CFsmTimer timers{input};

    void start(int eventId, int delayMs, const char* data = nullptr, bool repeating = false,
               std::uint32_t key = 0)
    {
        CFsmTimeSignal* timer =
            new CFsmTimeSignal(_TIMEOUT, eventId, delayMs, data ? newBytes(data) : nullptr,
                               data ? static_cast<int>(std::strlen(data)) : 0);
        timer->m_iPeriodMs = repeating ? delayMs : 0;
        timer->setUserKey(key);
        timers.addTimer(timer);
    }
    // One pass; the fired signals as "id:data" texts, after checking one wake-up each.
    std::vector<std::string> pass()
    {
        timers.countDownPass();
        std::vector<std::string> fired;
        while (std::unique_ptr<CFsmSignal> signal = input.popInternal())
        {
            auto* orv = dynamic_cast<CORVSignal*>(signal.get());
            EXPECT_NE(orv, nullptr);
            EXPECT_TRUE(orv->m_bTimeSignal);
            fired.push_back(std::to_string(orv->getSignalId()) + ":" +
                            std::string(orv->data() ? orv->data() : "", orv->dataLen()));
            std::unique_ptr<CFsmSignal> wakeUp = input.takeExternal();
            EXPECT_EQ(wakeUp->getSignalId(), _TIMEHANDL);
        }
        return fired;
    }
    // Passes until `eventId` fires; 0 when it does not within `limit` passes.
    int passesUntilFired(int limit = 100)
    {
        for (int n = 1; n <= limit; ++n)
            if (!pass().empty())
                return n;
        return 0;
    }
};

TEST_F(TimerFixture, OneShotFiresInPassFloorDelayBy100PlusOne)
{
    struct Case
    {
        int delayMs;
        int pass;
    };
    for (const Case& c : {Case{0, 1}, Case{-50, 1}, Case{99, 1}, Case{100, 2}, Case{950, 10}, Case{1000, 11}})
    {
        SCOPED_TRACE(c.delayMs);
        start(52006, c.delayMs);
        EXPECT_EQ(passesUntilFired(), c.pass);
        EXPECT_EQ(timers.timerCount(), 0u);
        EXPECT_EQ(passesUntilFired(20), 0);
    }
}

TEST_F(TimerFixture, RepeatingTimerReloadsItsPeriodAndKeepsItsData)
{
    start(52012, 1000, "size", true);
    std::vector<int> firedAt;
    for (int n = 1; n <= 34; ++n)
    {
        const std::vector<std::string> fired = pass();
        if (!fired.empty())
        {
            EXPECT_EQ(fired, std::vector<std::string>{"52012:size"});
            firedAt.push_back(n);
        }
    }
    EXPECT_EQ(firedAt, (std::vector<int>{11, 22, 33}));
    EXPECT_EQ(timers.timerCount(), 1u);
}

TEST_F(TimerFixture, TimersOfOneIdRunSideBySideAndFireInStartOrder)
{
    start(52009, 200, "first");
    start(52009, 200, "second");
    start(52007, 0, "other");
    EXPECT_EQ(pass(), std::vector<std::string>{"52007:other"});
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(pass(), (std::vector<std::string>{"52009:first", "52009:second"}));
}

TEST_F(TimerFixture, RemoveTimersStopsEveryTimerOfTheIdAndDropsItsQueuedSignals)
{
    start(52006, 0, "queued");
    start(52006, 500, "running");
    start(52007, 500, "kept");
    timers.countDownPass(); // 52006 "queued" is now in the internal queue
    timers.removeTimers(52006);
    EXPECT_EQ(input.popInternal(), nullptr);
    EXPECT_EQ(timers.timerCount(), 1u);
    timers.removeTimers(4711); // nothing runs with that id: nothing changes
    EXPECT_EQ(timers.timerCount(), 1u);
    std::vector<std::string> fired;
    for (int n = 0; n < 6 && fired.empty(); ++n)
        fired = pass();
    EXPECT_EQ(fired, std::vector<std::string>{"52007:kept"});
}

TEST_F(TimerFixture, SetRepeatingTimerWithARunningKeyReplacesOnlyTheData)
{
    start(50081, 300, "old", true, 1003);
    EXPECT_TRUE(pass().empty()); // 200 ms left
    CFsmTimeSignal* update = new CFsmTimeSignal(_TIMEOUT, 50081, 5000, newBytes("new"), 3);
    update->setUserKey(1003);
    timers.setRepeatingTimer(update);
    EXPECT_EQ(update, nullptr);
    EXPECT_EQ(timers.timerCount(), 1u);
    EXPECT_TRUE(pass().empty());
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(pass(), std::vector<std::string>{"50081:new"}); // old cadence: pass 4
    EXPECT_EQ(passesUntilFired(), 4);                         // period still 300 ms
}

TEST_F(TimerFixture, SetRepeatingTimerWithAnotherKeyStartsASecondTimer)
{
    start(50081, 300, "to 1003", true, 1003);
    CFsmTimeSignal* other = new CFsmTimeSignal(_TIMEOUT, 50081, 100, newBytes("to 1006"), 7);
    other->setUserKey(1006);
    timers.setRepeatingTimer(other);
    EXPECT_EQ(timers.timerCount(), 2u);
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(pass(), std::vector<std::string>{"50081:to 1006"});
    EXPECT_TRUE(pass().empty());
    // Both fire in pass 4, in start order; the second repeats with period = its delay.
    EXPECT_EQ(pass(), (std::vector<std::string>{"50081:to 1003", "50081:to 1006"}));
}

TEST_F(TimerFixture, DestroyingTheListFreesRunningTimersWithTheirData)
{
    start(52012, 100000, "a", true);
    start(52006, 100000, "b");
    EXPECT_EQ(timers.timerCount(), 2u);
    // The leak checker verifies that the fixture's destruction frees both.
}
} // namespace
