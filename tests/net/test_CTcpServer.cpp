#include "net/CTcpServer.h"

#include "platform/SignalHandling.h"
#include "tests/support/DatagramBuilder.h"
#include "tests/support/WaitFor.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

using boost::asio::ip::tcp;
using namespace std::chrono_literals;

namespace
{
using qrxtest::waitFor;

// Datagram `seq` of writer `writer`: its identity in the header time, a body of `bodySize` bytes.
std::string numbered(std::uint32_t writer, std::uint32_t seq, std::size_t bodySize = 40)
{
    return qrxtest::makeGeneric("#XXX", {0, 0, 0, writer, seq}, bodySize);
}

// A local client of the server that reads datagrams by their leading size on its own thread.
class Reader
{
public:
    explicit Reader(std::uint16_t port) : m_socket(m_io)
    {
        m_socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
        m_local = m_socket.local_endpoint().port();
    }

    ~Reader()
    {
        boost::system::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored); // wakes a blocked read
        if (m_thread.joinable())
            m_thread.join();
    }

    // Reads until `count` datagrams have arrived or the connection ends.
    void startReading(std::size_t count)
    {
        m_thread = std::thread(
            [this, count]
            {
                boost::system::error_code ec;
                for (std::size_t i = 0; i < count && !ec; ++i)
                {
                    std::string dgm(4, '\0');
                    boost::asio::read(m_socket, boost::asio::buffer(dgm.data(), 4), ec);
                    if (ec)
                        break;
                    const std::uint32_t size = vlall::readLE<std::uint32_t>(dgm.data());
                    dgm.resize(size);
                    boost::asio::read(m_socket, boost::asio::buffer(dgm.data() + 4, size - 4), ec);
                    if (!ec)
                    {
                        std::lock_guard<std::mutex> lock(m_lock);
                        m_received.push_back(std::move(dgm));
                    }
                }
                m_done = true;
            });
    }

    // Drops the connection with a reset, as a killed process would. Not while reading.
    void kill()
    {
        boost::system::error_code ignored;
        m_socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
        m_socket.close(ignored);
    }

    bool waitDone()
    {
        return waitFor([this] { return m_done.load(); }, 60s);
    }

    std::vector<std::string> received()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_received;
    }

    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_received.size();
    }

    std::string name() const { return "127.0.0.1:" + std::to_string(m_local); }

private:
    boost::asio::io_context m_io;
    tcp::socket m_socket;
    std::uint16_t m_local = 0;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    std::mutex m_lock;
    std::vector<std::string> m_received;
};

class TcpServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = std::make_unique<ua::pusocktcp::server>(m_io);
        m_server->set_log_handler(
            [this](const std::string& text)
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_logs.push_back(text);
            });
        m_server->set_connections_handler(
            [this](const std::vector<std::string>& clients)
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_lists.push_back(clients);
            });
        // Two I/O threads, as the controller runs its network context.
        for (auto& thread : m_threads)
            thread = std::thread([this] { m_io.run(); });
    }

    void TearDown() override
    {
        m_server.reset();
        m_work.reset();
        for (auto& thread : m_threads)
            thread.join();
    }

    void startOnFreePort()
    {
        m_server->start("127.0.0.1:0");
        m_port = m_server->local_port();
        ASSERT_NE(m_port, 0);
    }

    // Starts the server on a loopback port that another acceptor holds, so its listen fails until
    // releaseBusyPort(). Returns the server text.
    std::string startOnABusyPort()
    {
        m_holder = std::make_unique<tcp::acceptor>(m_holderIo,
                                                   tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
        const std::string text = "127.0.0.1:" + std::to_string(m_holder->local_endpoint().port());
        m_server->start(text);
        return text;
    }
    void releaseBusyPort() { m_holder.reset(); }

    bool waitForClients(std::size_t count)
    {
        return waitFor(
            [&]
            {
                std::lock_guard<std::mutex> lock(m_lock);
                return !m_lists.empty() && m_lists.back().size() == count;
            });
    }

    bool waitForLogStartingWith(const std::string& prefix, std::chrono::milliseconds deadline = 15s)
    {
        return waitFor(
            [&]
            {
                std::lock_guard<std::mutex> lock(m_lock);
                return std::any_of(m_logs.begin(), m_logs.end(),
                                   [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
            },
            deadline);
    }

    std::size_t countLogsStartingWith(const std::string& prefix)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::size_t(std::count_if(m_logs.begin(), m_logs.end(),
                                         [&](const std::string& line)
                                         { return line.rfind(prefix, 0) == 0; }));
    }

    std::vector<std::vector<std::string>> lists()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lists;
    }

    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work{m_io.get_executor()};
    std::thread m_threads[2];
    std::unique_ptr<ua::pusocktcp::server> m_server;
    std::uint16_t m_port = 0;
    boost::asio::io_context m_holderIo;
    std::unique_ptr<tcp::acceptor> m_holder;

    std::mutex m_lock;
    std::vector<std::string> m_logs;
    std::vector<std::vector<std::string>> m_lists;
};

TEST_F(TcpServer, TwoClientsGetIdenticalOrderedCopiesFromTwoWriters)
{
    constexpr std::uint32_t PER_WRITER = 5000;
    startOnFreePort();
    Reader first(m_port);
    ASSERT_TRUE(waitForClients(1));
    Reader second(m_port);
    ASSERT_TRUE(waitForClients(2));
    EXPECT_EQ(lists()[0], std::vector<std::string>{first.name()});
    first.startReading(2 * PER_WRITER);
    second.startReading(2 * PER_WRITER);

    auto writer = [this](std::uint32_t id)
    {
        for (std::uint32_t seq = 0; seq < PER_WRITER; ++seq)
            m_server->write(numbered(id, seq, 20 + seq % 200));
    };
    std::thread a(writer, 1);
    std::thread b(writer, 2);
    a.join();
    b.join();

    ASSERT_TRUE(first.waitDone());
    ASSERT_TRUE(second.waitDone());
    const std::vector<std::string> got = first.received();
    ASSERT_EQ(got.size(), 2 * PER_WRITER);
    EXPECT_TRUE(got == second.received()) << "both clients see the same datagrams in the same order";
    std::uint32_t next[3] = {0, 0, 0};
    for (const std::string& dgm : got)
    {
        const std::uint32_t id = vlall::readLE<std::uint32_t>(dgm.data() + vlall::OFS_TIME_SEC);
        const std::uint32_t seq = vlall::readLE<std::uint32_t>(dgm.data() + vlall::OFS_TIME_NANOSEC);
        ASSERT_TRUE(id == 1 || id == 2);
        ASSERT_EQ(seq, next[id]) << "each writer's datagrams keep their order";
        ASSERT_EQ(dgm, numbered(id, seq, 20 + seq % 200)) << "unchanged";
        ++next[id];
    }
    EXPECT_EQ(countLogsStartingWith("Error in interface write: "), 0u);
}

TEST_F(TcpServer, KilledClientIsDroppedAndTheOtherKeepsEverything)
{
    startOnFreePort();
    auto killed = std::make_unique<Reader>(m_port);
    ASSERT_TRUE(waitForClients(1));
    Reader survivor(m_port);
    ASSERT_TRUE(waitForClients(2));
    killed->kill();

    std::vector<std::string> sent;
    ASSERT_TRUE(waitFor(
        [&]
        {
            sent.push_back(numbered(1, std::uint32_t(sent.size())));
            m_server->write(sent.back());
            return lists().back() == std::vector<std::string>{survivor.name()};
        }));
    EXPECT_TRUE(waitForLogStartingWith("Error in interface write: "));
    for (int i = 0; i < 10; ++i)
    {
        sent.push_back(numbered(1, std::uint32_t(sent.size())));
        m_server->write(sent.back());
    }
    survivor.startReading(sent.size());
    ASSERT_TRUE(survivor.waitDone());
    EXPECT_EQ(survivor.received(), sent);
}

// The writer sends in batches and lets the reading client catch up after each, so only the
// client that never reads can fall behind by more than the limit.
TEST_F(TcpServer, ClientThatNeverReadsIsDroppedWhileTheWriterGoesOn)
{
    constexpr std::size_t LIMIT = 8u << 20;
    constexpr std::uint32_t BATCH = 100;
    constexpr std::uint32_t COUNT = 6 * BATCH; // 600 x 64 KiB: far beyond the limit and the socket buffers
    m_server->set_client_backlog_limit(LIMIT);
    startOnFreePort();
    Reader stuck(m_port);
    ASSERT_TRUE(waitForClients(1));
    Reader reading(m_port);
    ASSERT_TRUE(waitForClients(2));
    reading.startReading(COUNT);

    auto slowest = std::chrono::steady_clock::duration::zero();
    for (std::uint32_t seq = 0; seq < COUNT; ++seq)
    {
        const std::string dgm = numbered(1, seq, 64 * 1024);
        const auto before = std::chrono::steady_clock::now();
        m_server->write(dgm);
        slowest = std::max(slowest, std::chrono::steady_clock::now() - before);
        if ((seq + 1) % BATCH == 0)
        {
            ASSERT_TRUE(waitFor([&] { return reading.count() == seq + 1; }, 60s));
        }
    }
    EXPECT_LT(slowest, 1s) << "a write never waits for a client";
    EXPECT_TRUE(waitForClients(1));
    EXPECT_EQ(lists().back(), std::vector<std::string>{reading.name()});
    EXPECT_TRUE(waitForLogStartingWith("Error in interface write: No buffer space available. Code: system:"));

    ASSERT_TRUE(reading.waitDone());
    const std::vector<std::string> got = reading.received();
    ASSERT_EQ(got.size(), COUNT);
    for (std::uint32_t seq = 0; seq < COUNT; ++seq)
        ASSERT_EQ(got[seq], numbered(1, seq, 64 * 1024));
}

TEST_F(TcpServer, BacklogLimitComesFromTheEnvironment)
{
    std::atomic<bool> connected{false};
    ::setenv("QRX_TCP_CLIENT_BACKLOG", "100000", 1);
    ua::pusocktcp::server limited(m_io);
    ::unsetenv("QRX_TCP_CLIENT_BACKLOG");
    limited.set_connections_handler([&](const std::vector<std::string>& clients)
                                    { connected = !clients.empty(); });
    limited.start("127.0.0.1:0");
    Reader stuck(limited.local_port());
    ASSERT_TRUE(waitFor([&] { return connected.load(); }));
    // 10 MB at a time: far below the default limit, far above this one.
    ASSERT_TRUE(waitFor(
        [&]
        {
            for (int i = 0; i < 100; ++i)
                limited.write(numbered(1, 0, 100000));
            return !connected.load();
        }));
}

TEST_F(TcpServer, ListenOnABusyPortSucceedsWithinFiveSecondsOfItsRelease)
{
    const std::string text = startOnABusyPort();
    EXPECT_TRUE(waitForLogStartingWith("Server try to listen: bind: "));
    EXPECT_EQ(m_server->local_port(), 0);

    releaseBusyPort();
    const auto freedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForLogStartingWith("Server listening on: " + text, 10s));
    EXPECT_LE(std::chrono::steady_clock::now() - freedAt, 5500ms);
    EXPECT_NE(m_server->local_port(), 0);
}

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The descriptor of this process's socket that listens on `port`; -1 when there is none.
int listeningSocket(std::uint16_t port)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        int listening = 0;
        socklen_t flagLength = sizeof(listening);
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagLength) == 0 && listening)
            return fd;
    }
    return -1;
}

// A listening socket that is shut down makes every accept fail at once (EINVAL) until it
// listens again: the server must wait between attempts, not spin on the error.
TEST_F(TcpServer, AcceptErrorsBackOffAndTheClientIsTakenOnceTheyEnd)
{
    startOnFreePort();
    const int fd = listeningSocket(m_port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::shutdown(fd, SHUT_RDWR), 0);
    const double before = cpuSeconds();
    std::this_thread::sleep_for(1500ms); // the window in which the server's CPU use is measured
    EXPECT_LT(cpuSeconds() - before, 0.5) << "accept errors must not spin";

    // The port was picked by the system, so the socket listens again on a port of its choice.
    ASSERT_EQ(::listen(fd, SOMAXCONN), 0);
    Reader reader(m_server->local_port());
    EXPECT_TRUE(waitForClients(1));
}

TEST_F(TcpServer, ServerTextWithoutPortFailsToListen)
{
    m_server->start("127.0.0.1");
    EXPECT_TRUE(waitForLogStartingWith("Server try to listen: "));
    EXPECT_EQ(countLogsStartingWith("Server listening on: "), 0u);
}

TEST_F(TcpServer, EmptyDatagramThrowsBeforeAnyClientIsTouched)
{
    startOnFreePort();
    Reader reader(m_port);
    ASSERT_TRUE(waitForClients(1));
    try
    {
        m_server->write("");
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Invalid datagram in client_connection::write()");
    }
    m_server->write(numbered(1, 1));
    reader.startReading(1);
    ASSERT_TRUE(reader.waitDone());
    EXPECT_EQ(reader.received(), std::vector<std::string>{numbered(1, 1)});
}

TEST_F(TcpServer, StopClosesTheAcceptorButKeepsTheClients)
{
    startOnFreePort();
    EXPECT_TRUE(waitForLogStartingWith("Server listening on: 127.0.0.1:0"));
    Reader reader(m_port);
    ASSERT_TRUE(waitForClients(1));
    m_server->stop();
    EXPECT_TRUE(waitForLogStartingWith("Server: Stopped by a signal"));
    EXPECT_EQ(m_server->local_port(), 0);
    m_server->write(numbered(1, 7));
    reader.startReading(1);
    ASSERT_TRUE(reader.waitDone());
    EXPECT_EQ(reader.received(), std::vector<std::string>{numbered(1, 7)});
}

TEST_F(TcpServer, StopLeavesAPendingListenRetryThatListensAgain)
{
    const std::string text = startOnABusyPort();
    ASSERT_TRUE(waitForLogStartingWith("Server try to listen: bind: "));
    m_server->stop();
    releaseBusyPort();

    ASSERT_TRUE(waitForLogStartingWith("Server listening on: " + text, 10s));
    ASSERT_NE(m_server->local_port(), 0);
    Reader reader(m_server->local_port());
    ASSERT_TRUE(waitForClients(1));
    m_server->write(numbered(1, 3));
    reader.startReading(1);
    ASSERT_TRUE(reader.waitDone());
    EXPECT_EQ(reader.received(), std::vector<std::string>{numbered(1, 3)});
}

// The process's one termination handler, as the program installs it; the callback stands for the
// orderly terminate path and notes what the servers had done by the time it ran.
class TcpServerSignal : public TcpServer, public testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        TcpServer::SetUp();
        platform::installTerminationHandler(
            [this](int signo)
            {
                m_portAtTerminate = m_server->local_port();
                m_terminateSignal = signo;
                ++m_terminates;
            });
    }
    void TearDown() override
    {
        platform::removeTerminationHandler();
        TcpServer::TearDown();
    }

    std::atomic<int> m_terminates{0};
    std::atomic<int> m_terminateSignal{0};
    std::atomic<int> m_portAtTerminate{-1};
};

bool refused(std::uint16_t port)
{
    boost::asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port), ec);
    return ec == boost::asio::error::connection_refused;
}

TEST_P(TcpServerSignal, EveryServerClosesItsAcceptorAndDropsItsClientsBeforeTheTerminatePath)
{
    startOnFreePort();
    std::vector<std::string> otherLogs;
    std::atomic<bool> otherEmpty{false};
    std::mutex otherLock;
    ua::pusocktcp::server other(m_io);
    other.set_log_handler(
        [&](const std::string& text)
        {
            std::lock_guard<std::mutex> lock(otherLock);
            otherLogs.push_back(text);
        });
    other.set_connections_handler([&](const std::vector<std::string>& clients)
                                  { otherEmpty = clients.empty(); });
    other.start("127.0.0.1:0");
    const std::uint16_t otherPort = other.local_port();
    ASSERT_NE(otherPort, 0);
    Reader first(m_port), second(m_port), third(otherPort);
    ASSERT_TRUE(waitForClients(2));
    first.startReading(1000);
    second.startReading(1000);
    third.startReading(1000);

    ASSERT_EQ(::kill(::getpid(), GetParam()), 0);
    ASSERT_TRUE(waitFor([&] { return m_terminates == 1; }));
    EXPECT_EQ(m_terminateSignal, GetParam());
    EXPECT_EQ(m_portAtTerminate, 0) << "the acceptor is closed before the terminate path runs";

    ASSERT_TRUE(first.waitDone());
    ASSERT_TRUE(second.waitDone());
    ASSERT_TRUE(third.waitDone());
    EXPECT_TRUE(first.received().empty());
    EXPECT_TRUE(waitForClients(0));
    EXPECT_TRUE(waitFor([&] { return otherEmpty.load(); }));
    EXPECT_TRUE(waitForLogStartingWith("Server: Stopped by a signal"));
    EXPECT_TRUE(waitFor(
        [&]
        {
            std::lock_guard<std::mutex> lock(otherLock);
            return !otherLogs.empty() && otherLogs.back() == "Server: Stopped by a signal";
        }));
    EXPECT_EQ(m_server->local_port(), 0);
    EXPECT_TRUE(refused(m_port));
    EXPECT_TRUE(refused(otherPort));
    m_server->write(numbered(1, 1)); // reaches nobody, and is no error
    EXPECT_EQ(countLogsStartingWith("Error in interface write: "), 0u);
}

// A server still trying to listen when the signal comes never listens afterwards.
TEST_P(TcpServerSignal, APendingListenRetryEndsWithTheSignal)
{
    const std::string text = startOnABusyPort();
    ASSERT_TRUE(waitForLogStartingWith("Server try to listen: bind: "));
    ASSERT_EQ(::kill(::getpid(), GetParam()), 0);
    ASSERT_TRUE(waitFor([&] { return m_terminates == 1; }));
    releaseBusyPort();

    EXPECT_FALSE(waitForLogStartingWith("Server listening on: " + text, 6s))
        << "the retry ran after the signal";
    EXPECT_EQ(countLogsStartingWith("Server try to listen: "), 1u);
}

INSTANTIATE_TEST_SUITE_P(Signals, TcpServerSignal, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info)
                         { return std::string(info.param == SIGTERM ? "Sigterm" : "Sigint"); });

// The callbacks run with the server's lock held; calling back into the server must not deadlock.
TEST_F(TcpServer, CallbacksMayCallBackIntoTheServer)
{
    const std::string greeting = numbered(9, 9);
    std::atomic<int> ports{0};
    m_server->set_log_handler([&](const std::string&) { ports += m_server->local_port() != 0; });
    m_server->set_connections_handler(
        [&](const std::vector<std::string>& clients)
        {
            if (!clients.empty())
                m_server->write(greeting);
        });
    startOnFreePort();
    Reader reader(m_port);
    reader.startReading(1);
    ASSERT_TRUE(reader.waitDone());
    EXPECT_EQ(reader.received(), std::vector<std::string>{greeting});
    EXPECT_EQ(ports.load(), 1); // "Server listening on: " was reported while listening
}

} // namespace
