#include "pulink/CPuUdpReceiver.h"

#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A datagram of `len` bytes that names its place in the sequence.
std::string numbered(std::size_t len, int index)
{
    std::string bytes(len, '\0');
    for (std::size_t i = 0; i < len; ++i)
        bytes[i] = static_cast<char>((index * 31 + static_cast<int>(i)) & 0xff);
    return bytes;
}

// A receiver on a free port of 0.0.0.0 fed from a socket on 127.0.0.1; its I/O thread starts on
// run(), so datagrams sent before it wait in the socket and the first drain reads a full batch.
class CPuUdpReceiverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_receiver = std::make_shared<CPuUdpReceiver>(m_io);
        m_receiver->setDataCallback([this](CDgmBytes dgm) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_got.emplace_back(dgm.data(), static_cast<std::size_t>(dgm.length()));
        });
        m_receiver->open(0, "127.0.0.1");
        m_sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(m_sender, 0);
        m_to.sin_family = AF_INET;
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_to.sin_port = htons(m_receiver->localPort());
    }

    void TearDown() override
    {
        m_receiver->close();
        m_io.stop();
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_sender);
    }

    void run()
    {
        m_thread = std::thread([this] { m_io.run(); });
    }

    void send(const std::string& bytes)
    {
        m_sent.push_back(bytes);
        ASSERT_EQ(::sendto(m_sender, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_to),
                           sizeof m_to),
                  static_cast<ssize_t>(bytes.size()));
    }

    std::size_t received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_got.size();
    }

    // Every datagram sent arrived whole and in order.
    void expectAllArrived()
    {
        ASSERT_TRUE(qrxtest::waitFor([&] { return received() >= m_sent.size(); }));
        std::lock_guard<std::mutex> lock(m_mutex);
        ASSERT_EQ(m_got.size(), m_sent.size());
        for (std::size_t i = 0; i < m_sent.size(); ++i)
            ASSERT_EQ(m_got[i], m_sent[i]) << "datagram " << i << " of " << m_sent[i].size() << " bytes";
    }

    boost::asio::io_context m_io;
    std::shared_ptr<CPuUdpReceiver> m_receiver;
    std::thread m_thread;
    int m_sender = -1;
    sockaddr_in m_to{};
    std::vector<std::string> m_sent;
    std::mutex m_mutex; // guards m_got
    std::vector<std::string> m_got;
};

// Sizes below, at, between and above the slot buffers, growing and shrinking: each arrives byte
// for byte in order, whether it leaves in its slot's buffer, in a copy, or spilled past the slot.
TEST_F(CPuUdpReceiverTest, DatagramsOfEverySizeArriveWholeAndInOrder)
{
    run();
    struct tagRun
    {
        std::size_t len;
        int count;
    };
    const std::vector<tagRun> runs = {{200, 3}, {8972, 30}, {0, 1},  {65507, 3}, {9001, 4},
                                      {3000, 5}, {1400, 20}, {1, 2}, {8972, 5}};
    int index = 0;
    for (const tagRun& r : runs)
        for (int i = 0; i < r.count; ++i)
            send(numbered(r.len, index++));
    expectAllArrived();
    // The 8972-byte datagrams after the small ones fill most of the first slot buffers.
    EXPECT_GE(m_receiver->uncopied(), 30u);
}

// A full batch of short datagrams resizes the slots: the first batch is copied out of slots
// sized for larger datagrams, the next datagrams of that size travel in their slot's buffer.
TEST_F(CPuUdpReceiverTest, SlotsFollowTheSizeOfAFullBatch)
{
    for (int i = 0; i < 32; ++i)
        send(numbered(1400, i));
    run();
    ASSERT_TRUE(qrxtest::waitFor([&] { return received() == 32; }));
    EXPECT_EQ(m_receiver->uncopied(), 0u);
    for (int i = 32; i < 64; ++i)
        send(numbered(1400, i));
    expectAllArrived();
    EXPECT_EQ(m_receiver->uncopied(), 32u);
}

} // namespace
