#include "fsm/CFsmTimeSignal.h"
#include "fsm/CORVSignal.h"
#include "tests/fsm/FsmTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string tagOf(const CFsmSignal& signal)
{
    return std::string(signal.m_szTag, CFsmSignal::TAG_SIZE);
}

TEST(CORVSignal, ConstructionTakesTheArrayAndClearsTheRest)
{
    NullFsm fsm;
    char* bytes = newBytes("$VLORV,1");
    CORVSignal signal(50001, &fsm, bytes, 8);
    EXPECT_EQ(signal.getSignalId(), 50001);
    EXPECT_EQ(signal.data(), bytes);
    EXPECT_EQ(signal.dataLen(), 8);
    EXPECT_EQ(signal.m_pFsm, &fsm);
    EXPECT_FALSE(signal.m_bTimeSignal);
    EXPECT_EQ(tagOf(signal), "XXXXXXXXXX");
    EXPECT_EQ(signal.m_iUserValue, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(signal.m_aUserData), CFsmSignal::USER_DATA_SIZE),
              std::string(CFsmSignal::USER_DATA_SIZE, '\0'));
}

TEST(CORVSignal, CopyIsDeepAndEmptyDataStaysEmpty)
{
    struct Case
    {
        const char* text;
        int len;
    };
    for (const Case& c : {Case{nullptr, 0}, Case{"abc", 0}, Case{"abc", -4}, Case{"abcdef", 6}})
    {
        SCOPED_TRACE(c.len);
        NullFsm fsm;
        CORVSignal source(52016, &fsm, c.text != nullptr ? newBytes(c.text) : nullptr, c.len);
        source.m_iUserValue = 77;
        source.setUserKey(1008);
        source.m_bTimeSignal = true;
        const CORVSignal copy(source);
        EXPECT_EQ(copy.getSignalId(), 52016);
        EXPECT_EQ(copy.m_pFsm, &fsm);
        EXPECT_EQ(copy.m_iUserValue, 77);
        EXPECT_EQ(copy.userKey(), 1008u);
        EXPECT_TRUE(copy.m_bTimeSignal);
        EXPECT_EQ(tagOf(copy), "XXXXXXXXXX");
        if (c.len < 1)
        {
            EXPECT_EQ(copy.data(), nullptr);
            EXPECT_EQ(copy.dataLen(), 0);
            continue;
        }
        ASSERT_NE(copy.data(), source.data());
        EXPECT_EQ(std::string(copy.data(), copy.dataLen()), c.text);
        source.data()[0] = 'Z';
        EXPECT_EQ(copy.data()[0], c.text[0]);
    }
}

TEST(CORVSignal, SignalFromTimeSignalCarriesEventIdCopyAndTimeFlag)
{
    CFsmTimeSignal timer(_TIMEOUT, 52012, 500, newBytes("route"), 5);
    timer.m_iUserValue = 3;
    timer.setUserKey(1006);
    const CORVSignal fired(timer);
    EXPECT_EQ(fired.getSignalId(), 52012);
    EXPECT_EQ(tagOf(fired), "XXXXXXXXXX");
    EXPECT_TRUE(fired.m_bTimeSignal);
    EXPECT_EQ(fired.m_iUserValue, 3);
    EXPECT_EQ(fired.userKey(), 1006u);
    ASSERT_NE(fired.data(), timer.data());
    EXPECT_EQ(std::string(fired.data(), fired.dataLen()), "route");
}

TEST(CORVSignal, TakeDataMovesTheBytesOnAndFreeDataReleasesThem)
{
    CORVSignal signal(81, std::unique_ptr<char[]>(newBytes("qdgm")), 4);
    std::unique_ptr<char[]> taken = signal.takeData();
    EXPECT_EQ(signal.data(), nullptr);
    EXPECT_EQ(signal.dataLen(), 0);
    EXPECT_EQ(std::string(taken.get(), 4), "qdgm");

    CORVSignal other(81, newBytes("xy"), 2);
    other.freeData();
    EXPECT_EQ(other.data(), nullptr);
    EXPECT_EQ(other.dataLen(), 0);
}

TEST(CFsmTimeSignal, IsTaggedAndCountsDownBelowZero)
{
    CFsmTimeSignal timer(_TIMEOUT, 52006, 150, nullptr, 0);
    EXPECT_EQ(timer.getSignalId(), _TIMEOUT);
    EXPECT_EQ(tagOf(timer), "TTTTTTTTTT");
    EXPECT_TRUE(timer.m_bTimeSignal);
    EXPECT_EQ(timer.m_iPeriodMs, 0);
    EXPECT_FALSE(timer.countDown(100)); // 50 left
    EXPECT_FALSE(timer.countDown(50));  // 0 is not below 0
    EXPECT_TRUE(timer.countDown(1));
    EXPECT_EQ(timer.m_iRemainingMs, -1);
}

TEST(CFsmTimeSignal, CountDownDoesNotOverflow)
{
    CFsmTimeSignal timer(_TIMEOUT, 52006, INT32_MIN + 10, nullptr, 0);
    EXPECT_TRUE(timer.countDown(100));
    EXPECT_EQ(timer.m_iRemainingMs, INT32_MIN);
}

TEST(CFsmTimeSignal, SetDataReplacesAndFreesTheOldData)
{
    CFsmTimeSignal timer(_TIMEOUT, 52012, 100, newBytes("old"), 3);
    timer.setData(std::unique_ptr<char[]>(newBytes("newer")), 5);
    EXPECT_EQ(std::string(timer.data(), timer.dataLen()), "newer");
    timer.setData(nullptr, 0);
    EXPECT_EQ(timer.data(), nullptr);
    EXPECT_EQ(timer.dataLen(), 0);
}
} // namespace
