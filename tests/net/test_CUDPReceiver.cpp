#include "net/CUDPClient.h"
#include "net/CUDPReceiver.h"
#include "platform/NetworkAdapters.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>

namespace
{

using ua::pusockudp::CUDPClient;
using ua::pusockudp::CUDPReceiver;
using namespace std::chrono_literals;

constexpr auto kDeadline = 30s;

// What the receiver hands out, collected for the test thread.
class Collector
{
public:
    void onData(std::string* data)
    {
        std::unique_ptr<std::string> owned(data);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_data.push_back(std::move(*owned));
        m_changed.notify_all();
    }
    void onLog(std::string text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_logs.push_back(std::move(text));
        m_changed.notify_all();
    }
    bool waitForData(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, [&] { return m_data.size() >= count; });
    }
    bool waitForLog(const std::string& prefix) { return waitForLogCount(prefix, 1); }
    bool waitForLogCount(const std::string& prefix, std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, [&] { return countLocked(prefix) >= count; });
    }
    std::size_t dataCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_data.size();
    }
    std::vector<std::string> data()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_data;
    }
    std::vector<std::string> logs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_logs;
    }
    std::size_t logCount(const std::string& prefix)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return countLocked(prefix);
    }

private:
    std::size_t countLocked(const std::string& prefix) const
    {
        return std::count_if(m_logs.begin(), m_logs.end(),
                             [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_data;
    std::vector<std::string> m_logs;
};

// A plain socket on 127.0.0.1, for sending from a chosen socket or holding a port.
class RawSocket
{
public:
    RawSocket() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~RawSocket() { ::close(m_fd); }
    int fd() const { return m_fd; }
    uint16_t bindLoopback()
    {
        sockaddr_in addr = loopback(0);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }
    static sockaddr_in loopback(uint16_t port)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return addr;
    }

private:
    int m_fd;
};

// The descriptor of this process's UDP socket bound to port (the receiver keeps its own hidden).
int findSocketOnPort(uint16_t port)
{
    DIR* dir = ::opendir("/proc/self/fd");
    int found = -1;
    while (dirent* entry = dir ? ::readdir(dir) : nullptr)
    {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        int type = 0;
        socklen_t typeLen = sizeof type;
        if (fd > 2 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
            addr.sin_family == AF_INET && ntohs(addr.sin_port) == port &&
            ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLen) == 0 && type == SOCK_DGRAM)
            found = fd;
    }
    if (dir)
        ::closedir(dir);
    return found;
}

// A receiver on its own I/O thread, with its callbacks feeding a Collector.
class UdpReceiver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_receiver = std::make_shared<CUDPReceiver>(m_io);
        m_receiver->setDataCallback([this](std::string* data) { m_collector.onData(data); });
        m_receiver->setLogCallback([this](std::string text) { m_collector.onLog(std::move(text)); });
        m_thread = std::thread([this] { m_io.run(); });
    }
    void TearDown() override
    {
        m_receiver->close();
        m_work.reset();
        m_thread.join();
        platform::setAdapterLister(nullptr);
    }

    // Runs `action` on the I/O thread and waits for it: changes to the receiver's socket from
    // outside must not race its receive.
    void onIoThread(const std::function<void()>& action)
    {
        std::promise<void> done;
        boost::asio::post(m_io, [&] { action(); done.set_value(); });
        done.get_future().wait();
    }

    uint16_t openOnFreePort(const std::string& address = "127.0.0.1")
    {
        m_receiver->open(0, address);
        const uint16_t port = m_receiver->localPort();
        EXPECT_NE(port, 0);
        return port;
    }

    void sendTo(uint16_t port, const std::string& text)
    {
        CUDPClient client(m_clientIo, "127.0.0.1", std::to_string(port));
        client.send(text);
    }

    Collector m_collector;
    boost::asio::io_context m_io;
    boost::asio::io_context m_clientIo;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work{m_io.get_executor()};
    std::shared_ptr<CUDPReceiver> m_receiver;
    std::thread m_thread;
};

// Datagram i: its number, then a pattern of a length that varies with i (1 to 1400 bytes in all).
std::string payload(uint32_t i)
{
    std::string text(reinterpret_cast<const char*>(&i), sizeof i);
    const std::size_t extra = (i * 7919u) % 1397u;
    for (std::size_t k = 0; k < extra; ++k)
        text.push_back(static_cast<char>((i + k * 31u) & 0xFF));
    return text;
}

TEST_F(UdpReceiver, DeliversABurstCompleteInOrderAndUnchanged)
{
    const uint16_t port = openOnFreePort();
    CUDPClient client(m_clientIo, "127.0.0.1", std::to_string(port));

    // The sender stays at most a window ahead of the receiver: loopback drops what does not fit
    // the socket buffer, and under sanitizers and a loaded machine the receiver may lag far
    // behind an unpaced sender. The window is far below the smallest buffer Linux grants.
    constexpr std::size_t kCount = 10000;
    constexpr std::size_t kWindow = 64;
    for (uint32_t i = 0; i < kCount; ++i)
    {
        if (i >= kWindow)
        {
            ASSERT_TRUE(m_collector.waitForData(i - kWindow + 1)) << "stalled at " << i;
        }
        client.send(payload(i));
    }
    ASSERT_TRUE(m_collector.waitForData(kCount));

    const std::vector<std::string> received = m_collector.data();
    ASSERT_EQ(received.size(), kCount);
    for (uint32_t i = 0; i < kCount; ++i)
        ASSERT_EQ(received[i], payload(i)) << "datagram " << i;
}

TEST_F(UdpReceiver, ReportsTheSetUpStepsOnUnicast)
{
    openOnFreePort("127.0.0.1");
    ASSERT_TRUE(m_collector.waitForLog("UDP receive starting"));
    const std::vector<std::string> logs = m_collector.logs();
    // A free port (0) is bound without address reuse, so that step is not reported.
    ASSERT_EQ(logs.size(), 6u);
    EXPECT_EQ(logs[0], "Bind to input port 0");
    EXPECT_EQ(logs[1], "Bound to input port");
    EXPECT_EQ(logs[2], "Set buffer size to 32000000");
    EXPECT_EQ(logs[3].rfind("Receive buffer size granted: ", 0), 0u) << logs[3];
    EXPECT_EQ(logs[4], "Adress is not multicast or IPv6. Not supported");
    EXPECT_EQ(logs[5], "UDP receive starting");
}

TEST_F(UdpReceiver, UnicastAddressStillReceivesOnThePort)
{
    const uint16_t port = openOnFreePort("10.1.2.3");
    sendTo(port, "$VLORV,4,1\n\r");
    ASSERT_TRUE(m_collector.waitForData(1));
    EXPECT_EQ(m_collector.data().front(), "$VLORV,4,1\n\r");
}

TEST_F(UdpReceiver, EmptyAndLargestDatagramsArriveWhole)
{
    const uint16_t port = openOnFreePort();
    std::string largest(65507, '\0');
    for (std::size_t i = 0; i < largest.size(); ++i)
        largest[i] = static_cast<char>(i * 13);
    sendTo(port, "");
    sendTo(port, largest);
    ASSERT_TRUE(m_collector.waitForData(2));
    EXPECT_EQ(m_collector.data()[0], "");
    EXPECT_EQ(m_collector.data()[1], largest);
}

TEST_F(UdpReceiver, JoinsTheGroupOnEveryListedAdapter)
{
    platform::setAdapterLister([] { return std::vector<platform::tagAdapterAddress>{{"lo", "127.0.0.1"}}; });
    const std::string group = "239.255.42.99";
    const uint16_t port = openOnFreePort(group);
    EXPECT_EQ(m_collector.logCount("Join group 239.255.42.99 on lo 127.0.0.1"), 1u);
    EXPECT_EQ(m_collector.logCount("Adress is not multicast"), 0u);

    // Send to the group on loopback only (TTL 0: nothing leaves the host).
    RawSocket sender;
    const in_addr loopbackIf{htonl(INADDR_LOOPBACK)};
    const unsigned char ttl = 0, loop = 1;
    ::setsockopt(sender.fd(), IPPROTO_IP, IP_MULTICAST_IF, &loopbackIf, sizeof loopbackIf);
    ::setsockopt(sender.fd(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    ::setsockopt(sender.fd(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    sockaddr_in to = RawSocket::loopback(port);
    ::inet_pton(AF_INET, group.c_str(), &to.sin_addr);
    ASSERT_EQ(::sendto(sender.fd(), "#MRZ", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 4);

    ASSERT_TRUE(m_collector.waitForData(1));
    EXPECT_EQ(m_collector.data().front(), "#MRZ");
}

TEST_F(UdpReceiver, WithoutUsableAdaptersJoinsNothingAndStillOpens)
{
    platform::setAdapterLister([] { return std::vector<platform::tagAdapterAddress>{}; });
    const uint16_t port = openOnFreePort("239.255.42.98");
    EXPECT_EQ(m_collector.logCount("Join group"), 0u);
    sendTo(port, "x");
    EXPECT_TRUE(m_collector.waitForData(1));
}

TEST_F(UdpReceiver, NoDataAfterClose)
{
    const uint16_t port = openOnFreePort();
    sendTo(port, "before");
    ASSERT_TRUE(m_collector.waitForData(1));
    m_receiver->close();
    // The cancelled receive has ended once it lets go of the receiver; closing on purpose is
    // no error to report.
    ASSERT_TRUE(qrxtest::waitFor([&] { return m_receiver.use_count() == 1; }));
    onIoThread([] {});
    EXPECT_EQ(m_collector.logCount("Operation canceled"), 0u);
    EXPECT_EQ(m_receiver->localPort(), 0);

    // Whatever now reaches the port goes to a socket of our own, never to the closed receiver.
    RawSocket probe;
    sockaddr_in addr = RawSocket::loopback(port);
    ASSERT_EQ(::bind(probe.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const timeval wait{1, 0};
    ::setsockopt(probe.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // Loopback may drop a datagram while parallel tests flood it: send a few times. What counts
    // is that the closed receiver delivers none of them.
    char buffer[16];
    ssize_t received = -1;
    for (int attempt = 0; attempt < 5 && received < 0; ++attempt)
    {
        sendTo(port, "after");
        received = ::recv(probe.fd(), buffer, sizeof buffer, 0);
    }
    EXPECT_EQ(m_collector.dataCount(), 1u);
}

TEST_F(UdpReceiver, KeepsReceivingAfterRepeatedReceiveErrors)
{
    const uint16_t port = openOnFreePort();
    const int fd = findSocketOnPort(port);
    ASSERT_GE(fd, 0);
    uint16_t closedPort;
    {
        RawSocket gone;
        closedPort = gone.bindLoopback();
    }

    // A send from the receiver's own socket, connected to a closed port, brings an ICMP
    // "port unreachable" back; the pending receive then fails with "Connection refused".
    // Three in a row: the first retry is at once, the later ones after a back-off.
    const sockaddr_in deadEnd = RawSocket::loopback(closedPort);
    int connected = -1;
    onIoThread([&] { connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&deadEnd), sizeof deadEnd); });
    ASSERT_EQ(connected, 0);
    for (std::size_t round = 1; round <= 3; ++round)
    {
        ASSERT_EQ(::send(fd, "?", 1, 0), 1);
        ASSERT_TRUE(m_collector.waitForLogCount("Connection refused", round)) << "round " << round;
    }
    // Dissolving the connection would drop the ephemeral port, so connect to a live peer instead.
    RawSocket peer;
    const sockaddr_in peerAddress = RawSocket::loopback(peer.bindLoopback());
    onIoThread([&] { connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&peerAddress), sizeof peerAddress); });
    ASSERT_EQ(connected, 0);
    const sockaddr_in receiver = RawSocket::loopback(port);
    ASSERT_EQ(::sendto(peer.fd(), "still listening", 15, 0, reinterpret_cast<const sockaddr*>(&receiver),
                       sizeof receiver),
              15);
    ASSERT_TRUE(m_collector.waitForData(1));
    EXPECT_EQ(m_collector.data().front(), "still listening");
}

TEST_F(UdpReceiver, ACallbackExceptionIsLoggedAndReceptionGoesOn)
{
    m_receiver->setDataCallback(
        [this](std::string* data)
        {
            std::unique_ptr<std::string> owned(data);
            if (*owned == "bad")
                throw std::runtime_error("cannot take it");
            m_collector.onData(owned.release());
        });
    const uint16_t port = openOnFreePort();
    sendTo(port, "bad");
    sendTo(port, "good");
    ASSERT_TRUE(m_collector.waitForData(1));
    EXPECT_EQ(m_collector.data().front(), "good");
    EXPECT_EQ(m_collector.logCount("CUDPReceiver::handleReceive Standard exception: cannot take it"), 1u);
}

TEST_F(UdpReceiver, SenderFilterDropsWithOneLogLinePerSender)
{
    // Refuses the first three datagrams, then lets the marker through.
    auto asked = std::make_shared<std::atomic<int>>(0);
    m_receiver->setSenderFilter(
        [asked](const boost::asio::ip::address& sender)
        {
            EXPECT_EQ(sender.to_string(), "127.0.0.1");
            return ++*asked > 3;
        });
    const uint16_t port = openOnFreePort();
    CUDPClient client(m_clientIo, "127.0.0.1", std::to_string(port));
    for (int i = 0; i < 3; ++i)
        client.send("$VLORV,26\n\r");
    client.send("marker");
    ASSERT_TRUE(m_collector.waitForData(1));
    EXPECT_EQ(m_collector.data(), std::vector<std::string>{"marker"});
    EXPECT_EQ(m_collector.logCount("Datagram from 127.0.0.1 dropped: sender not allowed"), 1u);
}

TEST_F(UdpReceiver, BindFailureThrowsANamedErrorAndLeavesTheReceiverClosed)
{
    RawSocket holder; // bound without address reuse, so the port cannot be shared
    const uint16_t port = holder.bindLoopback();
    try
    {
        m_receiver->open(port, "127.0.0.1");
        FAIL() << "bind on a taken port succeeded";
    }
    catch (const boost::system::system_error& e)
    {
        EXPECT_EQ(e.code(), boost::asio::error::address_in_use);
        EXPECT_EQ(std::string(e.what()).rfind("bind: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(m_receiver->localPort(), 0);
    EXPECT_NE(openOnFreePort(), 0) << "the receiver can be opened again";
}

TEST_F(UdpReceiver, OpeningTwiceThrowsAndKeepsTheFirstSocket)
{
    const uint16_t port = openOnFreePort();
    EXPECT_THROW(m_receiver->open(0, "127.0.0.1"), boost::system::system_error);
    EXPECT_EQ(m_receiver->localPort(), port);
    sendTo(port, "x");
    EXPECT_TRUE(m_collector.waitForData(1));
}

TEST_F(UdpReceiver, BadAddressOrPortThrows)
{
    EXPECT_THROW(m_receiver->open(0, "not-an-address"), boost::system::system_error);
    EXPECT_THROW(m_receiver->open(65536, "127.0.0.1"), boost::system::system_error);
    EXPECT_THROW(m_receiver->open(-1, "127.0.0.1"), boost::system::system_error);
    EXPECT_EQ(m_receiver->localPort(), 0);
}

} // namespace
