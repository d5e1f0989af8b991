#include "pulink/PuQueues.h"

#include "tests/MessageDefragDemo/DgmBytesText.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace
{
using qrxtest::bytesOf;

TEST(PuQueues, ReceivedTextNeverReadsAsStopMarker)
{
    CPuQueue queue;
    const std::uint64_t me = CPuQueue::newConsumerId();
    queue.push(bytesOf("#########"));
    queue.push(CDgmBytes());
    queue.pushStopMarker(me);
    tagPuQueueItem first = queue.pop();
    EXPECT_FALSE(first.isStopMarker());
    EXPECT_EQ(std::string(first.dgm.data(), 9), "#########");
    EXPECT_FALSE(queue.pop().isStopMarker()) << "an empty datagram is data too";
    tagPuQueueItem marker = queue.pop();
    EXPECT_TRUE(marker.isStopMarker());
    EXPECT_EQ(marker.stopFor, me);
    EXPECT_EQ(queue.size(), 0);
}

TEST(PuQueues, ConsumerIdsAreDistinct)
{
    const std::uint64_t a = CPuQueue::newConsumerId();
    const std::uint64_t b = CPuQueue::newConsumerId();
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
}

TEST(PuQueues, NumbersOutsideOneToFiveSelectQueueOne)
{
    EXPECT_EQ(&puQueues(0), &puQueues(1));
    EXPECT_EQ(&puQueues(6), &puQueues(1));
    EXPECT_EQ(&puQueues(-3), &puQueues(1));
    for (int n = 2; n <= 5; ++n)
        EXPECT_NE(&puQueues(n), &puQueues(n - 1));
}

TEST(PuQueues, PopBlocksUntilAPush)
{
    CPuQueue queue;
    std::thread producer([&queue] { queue.push(bytesOf("#SPO")); });
    tagPuQueueItem item = queue.pop();
    producer.join();
    EXPECT_EQ(item.dgm.length(), 4);
}
} // namespace
