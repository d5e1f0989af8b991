#include "fsm/CFsmInput.h"
#include "fsm/CORVSignal.h"
#include "tests/fsm/FsmTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
const tagSignalName NAMES[] = {{52016, "VXX_RANGE_AND_DEPTH"}, {END_OF_TABLE, "END_OF_TABLE"}};

CFsmSignal* signalWithValue(int id, int value)
{
    CFsmSignal* signal = new CORVSignal(id, newBytes("payload"), 7);
    signal->m_iUserValue = value;
    return signal;
}

TEST(CFsmInput, ExternalQueueWarnsOnEveryAppendBeyondTenWhateverTheMask)
{
    CapturingTrace trace;
    NullFsm owner("QRX_GENERIC", NAMES, &trace, 0);
    CFsmInput input(owner);
    for (int i = 0; i < 12; ++i)
    {
        CFsmSignal* signal = new CORVSignal(52016, nullptr, 0);
        EXPECT_EQ(input.putExternal(signal, true), 0);
        EXPECT_EQ(signal, nullptr);
    }
    CFsmSignal* front = new CORVSignal(_TIMEHANDL, nullptr, 0);
    input.putExternal(front, false); // wake-ups at the front are not reported
    EXPECT_EQ(trace.lines(),
              (std::vector<std::string>{"\n*ExternalQ Input: VXX_RANGE_AND_DEPTH. Queue size: 11\n",
                                        "\n*ExternalQ Input: VXX_RANGE_AND_DEPTH. Queue size: 12\n"}));
    EXPECT_EQ(input.takeExternal()->getSignalId(), _TIMEHANDL);
}

// A batch is appended as the same appends one by one would be: behind what is queued, in its
// order, each traced past ten; it wakes a waiting taker; a closed queue frees it.
TEST(CFsmInput, BatchAppendsInOrderAsSingleAppendsWouldAndWakesTheTaker)
{
    CapturingTrace trace;
    NullFsm owner("QRX_GENERIC", NAMES, &trace, 0);
    CFsmInput input(owner);
    std::thread taker([&] { EXPECT_EQ(input.takeExternal()->m_iUserValue, 'A'); });
    std::vector<CFsmSignal*> first{signalWithValue(52016, 'A')};
    input.putExternalAll(first);
    taker.join();
    EXPECT_TRUE(first.empty());
    for (int i = 0; i < 9; ++i)
    {
        CFsmSignal* signal = signalWithValue(52016, '0' + i);
        input.putExternal(signal, true);
    }
    std::vector<CFsmSignal*> batch{signalWithValue(52016, 'a'), nullptr, signalWithValue(52016, 'b'),
                                   signalWithValue(52016, 'c')};
    input.putExternalAll(batch);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(trace.lines(),
              (std::vector<std::string>{"\n*ExternalQ Input: VXX_RANGE_AND_DEPTH. Queue size: 11\n",
                                        "\n*ExternalQ Input: VXX_RANGE_AND_DEPTH. Queue size: 12\n"}));
    std::string order;
    for (int i = 0; i < 12; ++i)
        order += static_cast<char>(input.takeExternal()->m_iUserValue);
    EXPECT_EQ(order, "012345678abc");

    input.close();
    std::vector<CFsmSignal*> late{signalWithValue(52016, 'x'), signalWithValue(52016, 'y')};
    input.putExternalAll(late); // refused and freed
    EXPECT_TRUE(late.empty());
    EXPECT_EQ(input.takeExternal(), nullptr);
}

TEST(CFsmInput, SavedSignalsGoToTheFrontOfTheInternalQueueInSavedOrder)
{
    NullFsm owner;
    CFsmInput input(owner);
    input.putInternal(signalWithValue(1, 'D'));
    input.save(signalWithValue(2, 'A'));
    input.save(signalWithValue(2, 'B'));
    input.save(signalWithValue(2, 'C'));
    input.releaseSaved();
    std::string order;
    while (std::unique_ptr<CFsmSignal> signal = input.popInternal())
        order += static_cast<char>(signal->m_iUserValue);
    EXPECT_EQ(order, "ABCD");
    input.releaseSaved(); // nothing saved: nothing moves
    EXPECT_EQ(input.popInternal(), nullptr);
}

// The saved list holds at most its limit in bytes (data and signal objects), and one signal of
// an id whose repeat adds nothing; what passes is dropped and counted in a WARN on "FSM".
TEST(CFsmInput, SavedSignalsAreBoundedInBytesAndByRepeats)
{
    LogCapture log("FSM");
    NullFsm owner("QRX_BOUND", NAMES, nullptr, 0);
    CFsmInput input(owner);
    const std::size_t text = 1000;
    const std::size_t each = text + sizeof(CORVSignal);
    input.setSaveBound({3 * each, {26}});
    const auto signal = [&](int id, char value)
    {
        CFsmSignal* s = new CORVSignal(id, newBytes(std::string(text, value)), static_cast<int>(text));
        s->m_iUserValue = value;
        return s;
    };
    EXPECT_TRUE(input.save(signal(26, 'A')));
    EXPECT_FALSE(input.save(signal(26, 'a'))) << "a repeat of one waiting adds nothing";
    EXPECT_TRUE(input.save(signal(6, 'B')));
    EXPECT_TRUE(input.save(signal(6, 'C'))) << "other ids repeat";
    EXPECT_FALSE(input.save(signal(6, 'D'))) << "past the bytes";
    EXPECT_EQ(input.savedBytes(), 3 * each);
    EXPECT_EQ(log.count("QRX_BOUND: 1 signals waiting for the next state change dropped (a repeat of one "
                        "waiting, or past " +
                        std::to_string(3 * each) + " bytes)"),
              1)
        << log.all();
    EXPECT_EQ(log.count("dropped"), 1) << "at most one line a second";

    input.releaseSaved();
    EXPECT_EQ(input.savedBytes(), 0u);
    std::string order;
    while (std::unique_ptr<CFsmSignal> released = input.popInternal())
        order += static_cast<char>(released->m_iUserValue);
    EXPECT_EQ(order, "ABC");
    EXPECT_TRUE(input.save(signal(26, 'E'))) << "released, so no longer waiting";
}

TEST(CFsmInput, ClosedQueueRefusesAndFreesSignalsAndWakesTheTaker)
{
    NullFsm owner;
    CFsmInput input(owner);
    CFsmSignal* queued = signalWithValue(5, 0);
    input.putExternal(queued, true);
    input.save(signalWithValue(6, 0));
    input.putInternal(signalWithValue(7, 0));
    input.close();
    CFsmSignal* late = signalWithValue(8, 0);
    EXPECT_EQ(input.putExternal(late, true), -1);
    EXPECT_EQ(late, nullptr);
    CFsmSignal* none = nullptr;
    EXPECT_EQ(input.putExternal(none, true), -1);
    EXPECT_EQ(input.takeExternal()->getSignalId(), 5);
    EXPECT_EQ(input.takeExternal(), nullptr); // closed and empty: does not block
    input.clear();
    EXPECT_EQ(input.popInternal(), nullptr);
}
} // namespace
