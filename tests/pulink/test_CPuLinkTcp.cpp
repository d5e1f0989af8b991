// The TCP link connects to the processing unit's fixed ports 13130-13132 (RESOURCE_LOCK).
#include "CountingFsm.h"

#include "MessageDefragDemo/CMessageReceive.h"
#include "pulink/CPuLink.h"
#include "tests/support/DatagramBuilder.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using boost::asio::ip::tcp;

constexpr auto kDeadline = 30s;

std::string tagged(std::uint32_t number)
{
    qrxtest::DatagramBuilder builder("#TCP");
    builder.appendLE<std::uint32_t>(number);
    return builder.build();
}

// One port of a processing unit: accepts the link's client within a deadline.
class PuPort
{
public:
    PuPort(boost::asio::io_context& io, const char* address, unsigned short port) : m_acceptor(io), m_socket(io)
    {
        const tcp::endpoint at(boost::asio::ip::make_address(address), port);
        m_acceptor.open(at.protocol());
        m_acceptor.set_option(tcp::acceptor::reuse_address(true));
        m_acceptor.bind(at);
        m_acceptor.listen();
        m_acceptor.async_accept(m_socket, [this](const boost::system::error_code& ec) { m_accepted = !ec; });
    }

    bool accepted() const { return m_accepted; }
    void write(const std::string& bytes) { boost::asio::write(m_socket, boost::asio::buffer(bytes)); }

    // True once the link has closed its end (the read ends).
    void watchClose()
    {
        m_socket.async_read_some(boost::asio::buffer(m_byte), [this](const boost::system::error_code& ec, size_t) {
            m_closed = static_cast<bool>(ec);
        });
    }
    bool closed() const { return m_closed; }

private:
    tcp::acceptor m_acceptor;
    tcp::socket m_socket;
    char m_byte[1];
    bool m_accepted = false;
    bool m_closed = false;
};

template <class Condition> bool runUntil(boost::asio::io_context& io, Condition done)
{
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!done() && std::chrono::steady_clock::now() < end)
    {
        io.restart();
        io.run_for(20ms);
    }
    return done();
}

class CPuLinkTcpTest : public ::testing::Test
{
protected:
    tagPuLinkConfig tcpConfig(const std::string& slave) const
    {
        tagPuLinkConfig config;
        config.tcp = true;
        config.puAddress = "127.0.0.1";
        config.slaveAddress = slave;
        return config;
    }

    CountingFsm m_fsm;
    std::shared_ptr<CMessageReceive> m_engine = std::make_shared<CMessageReceive>(0);
    std::unique_ptr<CPuLink> m_link = std::make_unique<CPuLink>(&m_fsm, m_engine);
};

// Master on 13130-13132, the second unit (127.0.0.2) on 13131-13132; the stop closes all five.
TEST_F(CPuLinkTcpTest, ReceivesFromBothUnitsAndClosesAtTheStop)
{
    boost::asio::io_context io;
    std::vector<std::unique_ptr<PuPort>> ports;
    for (unsigned short port : {13130, 13131, 13132})
        ports.push_back(std::make_unique<PuPort>(io, "127.0.0.1", port));
    for (unsigned short port : {13131, 13132})
        ports.push_back(std::make_unique<PuPort>(io, "127.0.0.2", port));

    std::string error;
    ASSERT_TRUE(m_link->start(tcpConfig("127.0.0.2"), error)) << error;
    const std::uint64_t run = m_link->generation();
    ASSERT_EQ(m_link->waitOpened(run, kDeadline), 5);
    ASSERT_TRUE(runUntil(io, [&] {
        for (const auto& port : ports)
            if (!port->accepted())
                return false;
        return true;
    }));
    // Records back to back in one write: each is read by its own length.
    for (std::uint32_t i = 0; i < ports.size(); ++i)
        ports[i]->write(tagged(2 * i) + tagged(2 * i + 1));
    ASSERT_TRUE(m_fsm.waitFor(2 * ports.size()));
    std::vector<std::string> fromPort(ports.size());
    for (const CountingFsm::Posted& p : m_fsm.posted())
        for (std::uint32_t i = 0; i < ports.size(); ++i)
            if (p.bytes == tagged(2 * i) || p.bytes == tagged(2 * i + 1))
                fromPort[i] += p.bytes;
    for (std::uint32_t i = 0; i < ports.size(); ++i)
        EXPECT_EQ(fromPort[i], tagged(2 * i) + tagged(2 * i + 1)) << "port " << i << ", in order";

    for (const auto& port : ports)
        port->watchClose();
    m_link->requestStop();
    EXPECT_TRUE(m_link->waitEnded(run, kDeadline));
    EXPECT_TRUE(runUntil(io, [&] {
        for (const auto& port : ports)
            if (!port->closed())
                return false;
        return true;
    }));
}

// Without a processing unit the clients keep retrying; the stop still ends the run at once.
TEST_F(CPuLinkTcpTest, RunWithoutUnitStopsOnRequest)
{
    std::string error;
    ASSERT_TRUE(m_link->start(tcpConfig(""), error)) << error;
    const std::uint64_t run = m_link->generation();
    EXPECT_EQ(m_link->waitOpened(run, kDeadline), 3);
    const auto before = std::chrono::steady_clock::now();
    m_link->requestStop();
    EXPECT_TRUE(m_link->waitEnded(run, kDeadline));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 4s) << "the stop does not wait for a reconnect";
}
} // namespace
