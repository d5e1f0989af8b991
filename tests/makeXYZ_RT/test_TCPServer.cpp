#include "makeXYZ_RT/TCPServer.h"

#include "makeXYZ_RT/CTcpClient.h"

#include "tests/makeXYZ_RT/QtTestApp.h"
#include "tests/support/QtMessageCapture.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

// A plain client socket of the test on 127.0.0.1.
struct Peer
{
    explicit Peer(quint16 port) : fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    ~Peer() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    std::string read(std::size_t count)
    {
        std::string data(count, '\0');
        std::size_t got = 0;
        while (got < count)
        {
            const ssize_t n = ::recv(fd, &data[got], count - got, 0);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        data.resize(got);
        return data;
    }
    // What arrives within 200 ms; empty when nothing does.
    std::string readSome()
    {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 200) <= 0)
            return std::string();
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
        return n > 0 ? std::string(chunk, std::size_t(n)) : std::string();
    }
    int fd;
    bool connected;
};

class TCPServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qrxtest::ensureQtApp();
        ASSERT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &TCPServer::relaySocketData,
                         [this](int descriptor, QByteArray data)
                         { m_relayed.emplace_back(descriptor, data.toStdString()); });
    }

    qrxtest::QtMessageCapture m_log;
    TCPServer m_server;
    std::vector<std::pair<int, std::string>> m_relayed;
};

// Two sends in a row reach every client, each with its own bytes: the second does not
// overwrite the shared buffer before the clients have the first.
TEST_F(TCPServerTest, RelaysToEveryClientInOrder)
{
    Peer first(m_server.serverPort()), second(m_server.serverPort());
    ASSERT_TRUE(first.connected && second.connected);
    ASSERT_TRUE(qrxtest::pumpUntil([&] { return m_log.count("Thread started") == 2; })) << m_log.all();
    EXPECT_EQ(m_server.clientCount(), 2);
    EXPECT_EQ(m_log.count("::newTcpConnection - socket:"), 2);

    m_server.SendData(QByteArray("first package|"));
    m_server.SendData(QByteArray(TCPServer::MAX_DATA, 'z')); // too large: not sent
    m_server.SendData(QByteArray("second"));
    const std::string expected = "first package|second";
    EXPECT_EQ(first.read(expected.size()), expected);
    EXPECT_EQ(second.read(expected.size()), expected);
}

TEST_F(TCPServerTest, PeerDataIsRelayedAndCloseEndsTheClient)
{
    Peer peer(m_server.serverPort());
    ASSERT_TRUE(qrxtest::pumpUntil([&] { return m_log.count("Thread started") == 1; })) << m_log.all();
    ASSERT_EQ(::send(peer.fd, "hello", 5, 0), 5);
    ASSERT_TRUE(qrxtest::pumpUntil([&] { return !m_relayed.empty(); }));
    EXPECT_EQ(m_relayed.front().second, "hello");

    const int descriptor = m_relayed.front().first;
    peer.close();
    ASSERT_TRUE(qrxtest::pumpUntil([&] { return m_server.clientCount() == 0; })) << m_log.all();
    EXPECT_EQ(m_log.countExact("CTcpClient::disconnected - INFO - tcp" + std::to_string(descriptor) +
                               " is closing"),
              1);
    EXPECT_EQ(m_log.countExact("CTcpClient::process - INFO - Connectet to " + std::to_string(descriptor) +
                               "- Thread started"),
              1);
    m_server.SendData(QByteArray("nobody")); // no client left: returns at once
}

// SendData from a thread of its own while clients come and go on the server's thread: a
// client connected throughout gets every package whole and in order, and nothing hangs.
TEST_F(TCPServerTest, SendDataFromAnotherThreadWhileClientsComeAndGo)
{
    Peer steady(m_server.serverPort());
    ASSERT_TRUE(steady.connected);
    ASSERT_TRUE(qrxtest::pumpUntil([&] { return m_server.clientCount() == 1; })) << m_log.all();
    constexpr int kMinPackages = 300;
    constexpr int kMinVisitors = 10;
    auto package = [](int i)
    {
        std::string text = "package " + std::to_string(i) + "|";
        text.resize(64, '.');
        return text;
    };
    // The sender goes on until enough visitors have come and gone meanwhile.
    std::atomic<int> visitors{0};
    std::atomic<int> packages{0};
    std::atomic<bool> sent{false};
    // The steady client reads all along, so that the deliveries never wait on a full socket.
    std::string received;
    std::thread reader(
        [&]
        {
            while (!sent || received.size() < std::size_t(packages) * 64)
            {
                const std::string got = steady.readSome();
                if (got.empty() && sent)
                    break;
                received += got;
            }
        });
    std::thread sender(
        [&]
        {
            for (int i = 0; i < kMinPackages || visitors < kMinVisitors; ++i)
            {
                m_server.SendData(QByteArray::fromStdString(package(i)));
                ++packages;
            }
            sent = true;
        });
    while (!sent)
    {
        Peer visitor(m_server.serverPort());
        const int before = m_server.clientCount();
        qrxtest::pumpUntil([&] { return m_server.clientCount() > before || sent; });
        visitor.close();
        qrxtest::pumpUntil([&] { return m_server.clientCount() == 1 || sent; });
        ++visitors;
    }
    sender.join();
    reader.join();
    std::string expected;
    for (int i = 0; i < packages; ++i)
        expected += package(i);
    EXPECT_EQ(received, expected);
    ASSERT_TRUE(qrxtest::pumpUntil([&] { return m_server.clientCount() == 1; })) << m_log.all();
    EXPECT_GE(visitors, kMinVisitors);
}

TEST(CTcpClient, SlotTexts)
{
    qrxtest::ensureQtApp();
    qrxtest::QtMessageCapture log;
    CTcpClient client(987654); // above any open-file limit: never an open descriptor
    int finished = 0;
    QObject::connect(&client, &CTcpClient::finished, [&] { ++finished; });
    client.process();
    client.connected();
    client.socketStateChanged(QAbstractSocket::ClosingState);
    client.socketError(QAbstractSocket::RemoteHostClosedError);
    client.writeData("x", 1); // no connection: nothing happens
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"CTcpClient::process - WARNING - socket desc failed",
                                        "CTcpClient::connected",
                                        "CTcpClient::socketStateChanged - INFO -987654new socket state6",
                                        "CTcpClient::socketError -1 Invalid socket descriptor"}));
    EXPECT_EQ(finished, 1);
}

} // namespace
