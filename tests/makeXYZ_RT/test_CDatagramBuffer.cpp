// The buffer of latest datagrams: oldest-first lookups and removal, ageing one entry per call,
// and the 100 ms try-lock that skips a store rather than wait.
#include "makeXYZ_RT/CDatagramBuffer.h"

#include "tests/makeXYZ_RT/BufferLockHolder.h"
#include "util/VlallTypes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>

namespace
{

QByteArray dgm(const char* type, char tag)
{
    QByteArray bytes(12, tag);
    std::memcpy(bytes.data() + 4, type, 4);
    return bytes;
}

char tagOf(const QByteArray* entry)
{
    return entry != nullptr ? entry->at(0) : '-';
}

} // namespace

TEST(DatagramBuffer, OldestOfATypeIsFoundAndRemovedFirst)
{
    CDatagramBuffer buffer;
    ASSERT_TRUE(buffer.add(10, dgm("#SPO", 'a')));
    ASSERT_TRUE(buffer.add(10, dgm("#SPO", 'b'))); // equal keys are both kept
    ASSERT_TRUE(buffer.add(5, dgm("#SVP", 'c')));
    {
        CDatagramBuffer::Lock lock(buffer);
        ASSERT_TRUE(lock.owns());
        EXPECT_EQ(buffer.size(), 3);
        EXPECT_EQ(tagOf(buffer.latestOfType(vlall::TYPE_SPO)), 'a');
        EXPECT_EQ(buffer.latestOfType(vlall::TYPE_MRZ), nullptr);
    }
    ASSERT_TRUE(buffer.removeType(vlall::TYPE_SPO));
    CDatagramBuffer::Lock lock(buffer);
    EXPECT_EQ(tagOf(buffer.latestOfType(vlall::TYPE_SPO)), 'b');
    EXPECT_EQ(buffer.size(), 2);
}

TEST(DatagramBuffer, AgeingRemovesAtMostOneExpiredEntryOldestFirst)
{
    CDatagramBuffer buffer;
    buffer.add(0, dgm("#SVP", 'n'));
    buffer.add(100, dgm("#SPO", 'p'));
    buffer.add(120, dgm("#SCL", 's'));
    const CDatagramBuffer::AgeLimit limit = [](std::uint32_t type) -> qint64
    { return type == vlall::TYPE_SVP ? -1 : 1000; };
    auto remaining = [&]
    {
        CDatagramBuffer::Lock lock(buffer);
        std::string tags;
        for (std::uint32_t type : {vlall::TYPE_SVP, vlall::TYPE_SPO, vlall::typeCode("#SCL")})
            tags += tagOf(buffer.latestOfType(type));
        return tags;
    };
    buffer.ageOne(2000, limit); // both expired: only the older goes
    EXPECT_EQ(remaining(), "n-s");
    buffer.ageOne(1120, limit); // age exactly 1000 is not past the limit
    EXPECT_EQ(remaining(), "n-s");
    buffer.ageOne(1121, limit);
    EXPECT_EQ(remaining(), "n--");
    buffer.ageOne(1000000, limit);
    EXPECT_EQ(remaining(), "n--");
}

TEST(DatagramBuffer, StoresGiveUpWhileAnotherThreadHoldsTheLock)
{
    CDatagramBuffer buffer;
    qrxtest::BufferLockHolder holder(buffer);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(buffer.add(1, dgm("#SPO", 'x')));
    EXPECT_FALSE(buffer.removeType(vlall::TYPE_SPO));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(2 * CDatagramBuffer::LOCK_WAIT_MS - 10));
    holder.release();
    EXPECT_TRUE(buffer.add(1, dgm("#SPO", 'y')));
    CDatagramBuffer::Lock lock(buffer);
    EXPECT_EQ(tagOf(buffer.latestOfType(vlall::TYPE_SPO)), 'y');
}

// The wait is measured on the steady clock (a step of the wall clock cannot stretch it), and a
// mutex released while another thread waits is taken within the wait.
TEST(DatagramBuffer, TheLockWaitsOnTheSteadyClockAndTakesAReleasedMutex)
{
    static_assert(CSteadyTimedMutex::WaitClock::is_steady);
    CDatagramBuffer buffer;
    for (int round = 0; round < 50; ++round)
    {
        qrxtest::BufferLockHolder holder(buffer);
        std::future<bool> stored = std::async(std::launch::async, [&] { return buffer.add(round, dgm("#SPO", 'w')); });
        holder.release();
        EXPECT_TRUE(stored.get()) << round;
    }
    CDatagramBuffer::Lock lock(buffer);
    EXPECT_EQ(buffer.size(), 50);
}
