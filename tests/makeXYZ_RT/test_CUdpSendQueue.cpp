// The distributor's send queue: datagrams leave whole, each destination's in the order handed over, from a
// thread of its own; past its bound they are counted and not forwarded, and it recovers once drained.
#include "makeXYZ_RT/CUdpSendQueue.h"

#include "tests/controller/ControllerTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using namespace std::chrono_literals;
using ctltest::UdpListener;

namespace
{

std::string numbered(int i, std::size_t size)
{
    std::string bytes = "#TST" + std::to_string(i) + ";";
    bytes.resize(size, static_cast<char>('a' + i % 26));
    return bytes;
}

// Two listeners on 127.0.0.1 and a destination opened to each.
struct TwoListeners
{
    TwoListeners()
    {
        toFirst.open(QHostAddress::LocalHost, first.port());
        toSecond.open(QHostAddress::LocalHost, second.port());
    }
    UdpListener first;
    UdpListener second;
    CUdpDestination toFirst;
    CUdpDestination toSecond;
};

} // namespace

TEST(UdpSendQueue, DatagramsLeaveWholeAndInOrder)
{
    TwoListeners two;
    auto& [first, second, toFirst, toSecond] = two;
    {
        CUdpSendQueue queue; // 100 datagrams: what the listeners' receive buffers hold unread
        for (int i = 0; i < 100; ++i)
        {
            const std::string bytes = numbered(i, 1400);
            ASSERT_EQ(queue.post(i % 2 ? toSecond : toFirst, QByteArray::fromRawData(bytes.data(), int(bytes.size()))), 1400);
        }
        queue.flush();
    }
    for (int i = 0; i < 100; ++i)
    {
        const auto got = (i % 2 ? second : first).receive(5s);
        ASSERT_TRUE(got.has_value()) << i;
        EXPECT_EQ(*got, numbered(i, 1400)) << i;
    }
    EXPECT_FALSE(first.receive(50ms).has_value());
}

TEST(UdpSendQueue, PastTheBoundDatagramsAreCountedNotSent)
{
    UdpListener listener;
    CUdpDestination to;
    to.open(QHostAddress::LocalHost, listener.port());
    CUdpSendQueue queue(3000);
    const std::string bytes = numbered(1, 1000);
    int taken = 0;
    for (int i = 0; i < 50; ++i)
        taken += queue.post(to, QByteArray::fromRawData(bytes.data(), int(bytes.size()))) == 1000 ? 1 : 0;
    queue.flush();
    EXPECT_EQ(queue.dropped() + std::uint64_t(taken), 50u);
    EXPECT_GE(taken, 3);
    int received = 0;
    while (listener.receive(200ms).has_value())
        ++received;
    EXPECT_EQ(received, taken);
    EXPECT_EQ(queue.post(to, QByteArray::fromRawData(bytes.data(), int(bytes.size()))), 1000) << "drained, it takes again";
}

// One datagram posted to two destinations is copied once, when first queued, and shared after;
// a datagram the full queue refuses is not copied at all.
TEST(UdpSendQueue, APostedViewIsCopiedOnceAndOnlyWhenQueued)
{
    TwoListeners two;
    auto& [first, second, toFirst, toSecond] = two;
    const std::string bytes = numbered(7, 1400);
    {
        CUdpSendQueue queue;
        QByteArray dgm = QByteArray::fromRawData(bytes.data(), int(bytes.size()));
        ASSERT_EQ(queue.postShared(toFirst, dgm), 1400);
        const char* owned = dgm.constData();
        EXPECT_NE(owned, bytes.data()) << "queued: the array owns a copy";
        ASSERT_EQ(queue.postShared(toSecond, dgm), 1400);
        EXPECT_EQ(dgm.constData(), owned) << "the second destination shares it";
        queue.flush();
    }
    EXPECT_EQ(first.receive(5s), bytes);
    EXPECT_EQ(second.receive(5s), bytes);

    CUdpSendQueue full(1000);
    QByteArray refused = QByteArray::fromRawData(bytes.data(), int(bytes.size()));
    EXPECT_EQ(full.postShared(toFirst, refused), -1);
    EXPECT_EQ(refused.constData(), bytes.data()) << "refused: still the view, nothing copied";
    EXPECT_EQ(full.dropped(), 1u);
}

// A batch of many datagrams per destination goes out in calls of many datagrams each; a datagram
// the kernel refuses (larger than UDP carries) is reported and the ones after it still go.
TEST(UdpSendQueue, ManyDatagramsPerDestinationAndAFailureInTheirMidst)
{
    UdpListener listener;
    CUdpDestination to;
    to.open(QHostAddress::LocalHost, listener.port());
    std::vector<std::string> sent;
    {
        CUdpSendQueue queue;
        for (int i = 0; i < 100; ++i)
        {
            const std::string bytes = i == 50 ? std::string(70000, 'x') : numbered(i, 300);
            if (i != 50)
                sent.push_back(bytes);
            queue.post(to, QByteArray(bytes.data(), int(bytes.size())));
        }
        queue.flush();
    }
    for (std::size_t i = 0; i < sent.size(); ++i)
    {
        const auto got = listener.receive(5s);
        ASSERT_TRUE(got.has_value()) << i;
        EXPECT_EQ(*got, sent[i]) << i;
    }
    EXPECT_FALSE(listener.receive(50ms).has_value());
}

// Only a destination that reports failures logs a failed send, one WARN each with the error, the
// type and the size; the others' failures pass silently.
TEST(UdpSendQueue, OnlyAReportingDestinationLogsItsFailedSends)
{
    LogCapture log("DATADISTRIBUTOR");
    UdpListener listener;
    CUdpDestination silent;
    CUdpDestination reporting;
    silent.open(QHostAddress::LocalHost, listener.port());
    reporting.open(QHostAddress::LocalHost, listener.port());
    reporting.setReportsFailures(true);
    const std::string tooBig = "size#BIG" + std::string(69992, 'x'); // more than UDP carries
    {
        CUdpSendQueue queue;
        queue.post(silent, QByteArray(tooBig.data(), int(tooBig.size())));
        queue.post(reporting, QByteArray(tooBig.data(), int(tooBig.size())));
        queue.flush();
    }
    EXPECT_EQ(log.count("Error sending datagram"), 1) << log.all();
    EXPECT_TRUE(log.contains("Error sending datagram: " + std::to_string(EMSGSIZE) +
                             " type:#BIG Size to send: 70000"))
        << log.all();
}
