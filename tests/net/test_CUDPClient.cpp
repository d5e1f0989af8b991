#include "net/CUDPClient.h"

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

using ua::pusockudp::CUDPClient;
using ua::pusockudp::sendOnce;

// A plain socket on 127.0.0.1 with a free port that reads what the sender sends.
class Listener
{
public:
    Listener() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        const timeval wait{30, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~Listener() { ::close(m_fd); }
    uint16_t port() const { return m_port; }
    std::string portText() const { return std::to_string(m_port); }
    std::string receive()
    {
        std::string buffer(65536, '\0');
        const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        buffer.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return n < 0 ? "<nothing>" : buffer;
    }

private:
    int m_fd;
    uint16_t m_port = 0;
};

TEST(UdpClient, SendsEachTextAsOneDatagram)
{
    boost::asio::io_context io;
    Listener listener;
    CUDPClient client(io, "127.0.0.1", listener.portText());
    const std::string binary("#MRZ\0\x01\xff", 7);
    client.send("$VLORV,1,line\n\r");
    client.send(binary);
    client.send("");
    EXPECT_EQ(listener.receive(), "$VLORV,1,line\n\r");
    EXPECT_EQ(listener.receive(), binary);
    EXPECT_EQ(listener.receive(), "");
}

// Destinations that no datagram can reach; the kernel refuses them without sending anything.
TEST(UdpClient, SendToAnUnreachableDestinationThrowsSendTo)
{
    const struct
    {
        const char* address;
        const char* port;
    } cases[] = {
        {"127.0.0.1", "0"},          // port 0
        {"255.255.255.255", "4002"}, // broadcast not allowed
        {"::1", "4002"},             // IPv6 from an IPv4 socket
    };
    boost::asio::io_context io;
    for (const auto& c : cases)
    {
        CUDPClient client(io, c.address, c.port);
        try
        {
            client.send("$VLORV,4,1\n\r");
            ADD_FAILURE() << "send to " << c.address << ":" << c.port << " succeeded";
        }
        catch (const boost::system::system_error& e)
        {
            EXPECT_EQ(std::string(e.what()).rfind("send_to: ", 0), 0u) << e.what();
            EXPECT_TRUE(e.code().failed());
        }
    }
}

TEST(UdpClient, OversizedTextThrowsSendTo)
{
    boost::asio::io_context io;
    Listener listener;
    CUDPClient client(io, "127.0.0.1", listener.portText());
    EXPECT_THROW(client.send(std::string(70000, 'x')), boost::system::system_error);
    client.send("after");
    EXPECT_EQ(listener.receive(), "after") << "the sender stays usable";
}

TEST(UdpClient, BadDestinationTextsThrowAtConstruction)
{
    boost::asio::io_context io;
    EXPECT_THROW(CUDPClient(io, "localhost", "4002"), boost::system::system_error);
    EXPECT_THROW(CUDPClient(io, "", "4002"), boost::system::system_error);
}

TEST(UdpClient, BadPortTextsThrowTheConversionErrors)
{
    const struct
    {
        const char* port;
        bool outOfRange;
    } cases[] = {
        {"port", false}, {"", false}, {"99999999999", true}, {"65536", true}, {"-1", true},
    };
    boost::asio::io_context io;
    for (const auto& c : cases)
    {
        try
        {
            CUDPClient client(io, "127.0.0.1", c.port);
            ADD_FAILURE() << "port \"" << c.port << "\" accepted";
        }
        catch (const std::out_of_range& e)
        {
            EXPECT_TRUE(c.outOfRange) << c.port;
            EXPECT_STREQ(e.what(), "stoi argument out of range") << c.port;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_FALSE(c.outOfRange) << c.port;
            EXPECT_STREQ(e.what(), "invalid stoi argument") << c.port;
        }
    }
}

TEST(SendOnce, SendsToHostColonPortWhenPortIsZero)
{
    Listener listener;
    EXPECT_TRUE(sendOnce("x", "127.0.0.1:" + listener.portText(), 0));
    EXPECT_EQ(listener.receive(), "x");
    EXPECT_TRUE(sendOnce("$VLORV,754,0,\n\r", "127.0.0.1", listener.port()));
    EXPECT_EQ(listener.receive(), "$VLORV,754,0,\n\r");
}

TEST(SendOnce, ReturnsFalseOnEveryFailureWithoutThrowing)
{
    const struct
    {
        const char* address;
        int port;
    } cases[] = {
        {"127.0.0.1", 0},       // no port in the text
        {"127.0.0.1:", 0},      // empty port
        {"127.0.0.1:abc", 0},   // port not a number
        {"127.0.0.1:70000", 0}, // port out of range
        {"no-host:4817", 0},    // host not an IP address
        {"no-host", 4817},      // same, port given apart
        {"127.0.0.1", 70000},   // port out of range
        {"255.255.255.255", 9}, // send refused
        {"127.0.0.1", -5},      // negative port
    };
    for (const auto& c : cases)
    {
        bool result = true;
        EXPECT_NO_THROW(result = sendOnce("x", c.address, c.port)) << c.address << " " << c.port;
        EXPECT_FALSE(result) << c.address << " " << c.port;
    }
}

} // namespace
