#include "pulink/PuQueues.h"

#include "fsm/CQueueBudget.h"
#include "tests/MessageDefragDemo/DgmBytesText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

// One batch, one lock: in order, and what the budget refuses is dropped and counted.
TEST(PuQueues, PushAllQueuesInOrderAndDropsWhatTheBudgetRefuses)
{
    CQueueBudget budget(10);
    CPuQueue queue(&budget);
    std::vector<CDgmBytes> batch;
    for (const char* text : {"#SPO", "#SKM", "#MRZ"})
        batch.push_back(bytesOf(text));
    std::thread consumer(
        [&queue]
        {
            PuQueueBatch taken;
            queue.takeAll(taken, std::chrono::seconds(30));
            ASSERT_EQ(taken.size(), 2u);
            EXPECT_EQ(std::string(taken[0].dgm.data(), 4), "#SPO");
            EXPECT_EQ(std::string(taken[1].dgm.data(), 4), "#SKM");
        });
    queue.pushAll(batch);
    consumer.join();
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(budget.held(), 8u);
    EXPECT_EQ(budget.dropped(), 1u);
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
