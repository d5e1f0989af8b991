#include "net/CTcpClient.h"

#include "tests/support/DatagramBuilder.h"
#include "tests/support/WaitFor.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using boost::asio::ip::tcp;
using namespace std::chrono_literals;

namespace
{
using qrxtest::waitFor;

std::string lengthField(std::uint32_t length)
{
    std::string bytes(4, '\0');
    qrxtest::putU32(bytes, 0, length);
    return bytes;
}

// A client on its own I/O thread against a loopback listener of the test.
class TcpClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        openListener(0);
        m_port = m_listener->local_endpoint().port();
        m_thread = std::thread([this] { m_io.run(); });
        m_client = std::make_unique<ua::pusocktcp::client>(m_io);
        m_client->set_log_handler(
            [this](const std::string& text)
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_logs.push_back(text);
            });
        m_client->set_data_handler(
            [this](std::vector<ua::pusocktcp::tcp_record>& records)
            {
                std::lock_guard<std::mutex> lock(m_lock);
                for (const ua::pusocktcp::tcp_record& record : records)
                    m_records.emplace_back(record.data(), record.size());
            });
    }

    void TearDown() override
    {
        m_client.reset();
        m_work.reset();
        // Nothing may stay pending once the client is gone: run() has to return on its own.
        m_thread.join();
    }

    void openListener(std::uint16_t port)
    {
        m_listener.emplace(m_peerIo);
        m_listener->open(tcp::v4());
        m_listener->set_option(tcp::acceptor::reuse_address(true));
        m_listener->bind(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
        m_listener->listen();
        m_listener->non_blocking(true);
    }

    std::string server() const { return "127.0.0.1:" + std::to_string(m_port); }

    // The next connection the client makes, within the deadline.
    std::unique_ptr<tcp::socket> acceptClient(std::chrono::milliseconds deadline = 15s)
    {
        auto peer = std::make_unique<tcp::socket>(m_peerIo);
        boost::system::error_code ec = boost::asio::error::would_block;
        waitFor(
            [&]
            {
                m_listener->accept(*peer, ec);
                return ec != boost::asio::error::would_block && ec != boost::asio::error::try_again;
            },
            deadline);
        if (ec)
            return nullptr;
        peer->set_option(tcp::no_delay(true));
        return peer;
    }

    // True once the client has closed `peer` (a read gives end of file or a reset).
    static bool closedByClient(tcp::socket& peer)
    {
        peer.non_blocking(true);
        return waitFor(
            [&]
            {
                char byte;
                boost::system::error_code ec;
                peer.read_some(boost::asio::buffer(&byte, 1), ec);
                return ec && ec != boost::asio::error::would_block && ec != boost::asio::error::try_again;
            });
    }

    bool waitForRecords(std::size_t count)
    {
        return waitFor(
            [&]
            {
                std::lock_guard<std::mutex> lock(m_lock);
                return m_records.size() >= count;
            });
    }

    bool waitForLog(const std::string& text)
    {
        return waitFor(
            [&]
            {
                std::lock_guard<std::mutex> lock(m_lock);
                return std::find(m_logs.begin(), m_logs.end(), text) != m_logs.end();
            });
    }

    bool waitForLogStartingWith(const std::string& prefix)
    {
        return waitFor(
            [&]
            {
                std::lock_guard<std::mutex> lock(m_lock);
                return std::any_of(m_logs.begin(), m_logs.end(),
                                   [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
            });
    }

    std::vector<std::string> records()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_records;
    }

    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work{m_io.get_executor()};
    std::thread m_thread;
    boost::asio::io_context m_peerIo;
    std::optional<tcp::acceptor> m_listener;
    std::uint16_t m_port = 0;
    std::unique_ptr<ua::pusocktcp::client> m_client;

    std::mutex m_lock;
    std::vector<std::string> m_records;
    std::vector<std::string> m_logs;
};

class TcpClientLength : public TcpClient, public ::testing::WithParamInterface<std::uint32_t>
{
};

// Valid lengths are delivered and the connection stays; any other closes it, and the client
// connects again within the 5 s of its reconnect timer.
TEST_P(TcpClientLength, DeliversValidLengthsAndRebuildsTheConnectionOnOthers)
{
    const std::uint32_t length = GetParam();
    const bool valid = length >= 4 && length <= 0x4FFFF;
    m_client->connect(server());
    auto peer = acceptClient();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(waitForLog("Client: Connected to " + server()));

    const std::string record =
        valid ? lengthField(length) + std::string(length - 4, 'b') : lengthField(length) + "junk";
    boost::asio::write(*peer, boost::asio::buffer(record));
    const std::string spo = qrxtest::makeSpo({});
    if (valid)
    {
        ASSERT_TRUE(waitForRecords(1));
        EXPECT_EQ(records().front(), record);
        boost::asio::write(*peer, boost::asio::buffer(spo));
        ASSERT_TRUE(waitForRecords(2));
        EXPECT_EQ(records().back(), spo);
        return;
    }

    EXPECT_TRUE(closedByClient(*peer));
    EXPECT_TRUE(waitForLogStartingWith("Client: Invalid datagram length " + std::to_string(length)));
    const auto closedAt = std::chrono::steady_clock::now();
    auto again = acceptClient();
    ASSERT_TRUE(again);
    EXPECT_LT(std::chrono::steady_clock::now() - closedAt, 5s + 2s); // timer period plus slack under load
    EXPECT_TRUE(waitForLog("Reconnecting to server: " + server()));
    boost::asio::write(*again, boost::asio::buffer(spo));
    ASSERT_TRUE(waitForRecords(1));
    EXPECT_EQ(records(), std::vector<std::string>{spo});
}

INSTANTIATE_TEST_SUITE_P(Lengths, TcpClientLength,
                         ::testing::Values(0u, 3u, 4u, 0x4FFFFu, 0x50000u, 0xFFFFFFFFu),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info)
                         { return "L_" + std::to_string(info.param); });

TEST_F(TcpClient, ReconnectsAfterTheListenerRestarts)
{
    m_client->connect(server());
    auto peer = acceptClient();
    ASSERT_TRUE(peer);
    const std::string first = qrxtest::makeSpo({});
    boost::asio::write(*peer, boost::asio::buffer(first));
    ASSERT_TRUE(waitForRecords(1));

    peer.reset();
    m_listener.reset();
    EXPECT_TRUE(waitForLog("Client: Error in do_read_header End of file"));
    EXPECT_TRUE(waitForLog("Client: Failed to connect to " + server()));

    openListener(m_port);
    auto again = acceptClient();
    ASSERT_TRUE(again);
    const std::string second = qrxtest::makeMrz({});
    boost::asio::write(*again, boost::asio::buffer(second));
    ASSERT_TRUE(waitForRecords(2));
    EXPECT_EQ(records().back(), second);
}

// A peer that closes within a record: the read it broke is reported, the partial record is
// dropped, and the client connects again.
TEST_F(TcpClient, PeerBrokenMidHeaderOrMidBodyReportsTheBrokenRead)
{
    const std::string record = qrxtest::makeSpo({});
    const struct
    {
        std::size_t sent; // bytes of the record before the peer closes
        const char* report;
    } cases[] = {
        {1, "Client: Error in do_read_header End of file"},
        {3, "Client: Error in do_read_header End of file"},
        {4, "Client: Error in do_read_body(): End of file"},
        {10, "Client: Error in do_read_body(): End of file"},
    };
    m_client->connect(server());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sent);
        auto peer = acceptClient();
        ASSERT_TRUE(peer);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_logs.clear();
        }
        boost::asio::write(*peer, boost::asio::buffer(record.data(), c.sent));
        peer->shutdown(tcp::socket::shutdown_send);
        EXPECT_TRUE(waitForLog(c.report));
        EXPECT_TRUE(closedByClient(*peer));
    }
    EXPECT_TRUE(records().empty()) << "a broken record is never delivered";
}

TEST_F(TcpClient, RecordsSentOneByteAtATimeArriveWhole)
{
    m_client->connect(server());
    auto peer = acceptClient();
    ASSERT_TRUE(peer);
    qrxtest::MrzSpec spec;
    spec.numSoundings = 2;
    const std::string stream = qrxtest::makeSpo({}) + qrxtest::makeMrz(spec) + lengthField(4);
    for (char byte : stream)
    {
        boost::asio::write(*peer, boost::asio::buffer(&byte, 1));
        std::this_thread::sleep_for(100us); // spread the bytes out in time, so reads see them singly
    }
    ASSERT_TRUE(waitForRecords(3));
    EXPECT_EQ(records(),
              (std::vector<std::string>{qrxtest::makeSpo({}), qrxtest::makeMrz(spec), lengthField(4)}));
}

// The gate bounds each read: no read while it gives 0, then reads of at most its few bytes,
// from which records still come whole and in order.
TEST_F(TcpClient, ReadGateHoldsReadingAndBoundsEachRead)
{
    std::atomic<std::size_t> room{0};
    std::atomic<int> asked{0};
    m_client->set_read_gate(
        [&]
        {
            ++asked;
            return room.load();
        });
    m_client->connect(server());
    auto peer = acceptClient();
    ASSERT_TRUE(peer);
    qrxtest::MrzSpec spec;
    spec.numSoundings = 2;
    const std::string stream = qrxtest::makeSpo({}) + qrxtest::makeMrz(spec);
    boost::asio::write(*peer, boost::asio::buffer(stream));
    ASSERT_TRUE(waitFor([&] { return asked > 20; })) << "the gate is asked again while it holds";
    EXPECT_TRUE(records().empty());
    room = 7;
    ASSERT_TRUE(waitForRecords(2));
    EXPECT_EQ(records(), (std::vector<std::string>{qrxtest::makeSpo({}), qrxtest::makeMrz(spec)}));
    EXPECT_GE(asked.load(), 20 + static_cast<int>(stream.size() / 7)) << "one read per 7 bytes at most";
}

// A read that ends in a bad length still hands over the whole records before it.
TEST_F(TcpClient, RecordsBeforeABadLengthAreDelivered)
{
    m_client->connect(server());
    auto peer = acceptClient();
    ASSERT_TRUE(peer);
    const std::string spo = qrxtest::makeSpo({});
    boost::asio::write(*peer, boost::asio::buffer(spo + spo + lengthField(3)));
    EXPECT_TRUE(closedByClient(*peer));
    EXPECT_TRUE(waitForLogStartingWith("Client: Invalid datagram length 3"));
    ASSERT_TRUE(waitForRecords(2));
    EXPECT_EQ(records(), (std::vector<std::string>{spo, spo}));
}

TEST_F(TcpClient, BlanksAroundHostAndPortAreIgnored)
{
    m_client->connect("  127.0.0.1 :  " + std::to_string(m_port) + " ");
    EXPECT_TRUE(acceptClient());
}

TEST_F(TcpClient, BadServerTextsReachTheCaller)
{
    EXPECT_THROW(m_client->connect("127.0.0.1"), std::out_of_range);
    EXPECT_THROW(m_client->connect("127.0.0.1:no-such-service"), boost::system::system_error);
}

TEST_F(TcpClient, ServerNotListeningIsReportedAndRetried)
{
    m_listener.reset();
    m_client->connect(server());
    EXPECT_TRUE(waitForLog("Client: Failed to connect to " + server()));
    EXPECT_TRUE(waitForLog("Reconnecting to server: " + server()));
}

TEST_F(TcpClient, CloseEndsReadingAndReconnecting)
{
    m_client->connect(server());
    auto peer = acceptClient();
    ASSERT_TRUE(peer);
    m_client->close();
    EXPECT_TRUE(closedByClient(*peer));
    // TearDown then requires the I/O context to run dry: no timer and no read left.
}

} // namespace
