#pragma once

#include "CountingFsm.h"

#include "MessageDefragDemo/CMessageReceive.h"
#include "pulink/CPUSocketInterf.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

// An I/O context on a thread of its own, a counting state machine and a reassembly engine of
// the test's own, for socket interfaces on 127.0.0.1.
class LinkFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_io = std::make_shared<boost::asio::io_context>();
        m_work = std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
            m_io->get_executor());
        m_ioThread = std::thread([this] { m_io->run(); });
        m_engine = std::make_shared<CMessageReceive>(0);
    }

    void TearDown() override
    {
        m_interf.reset();
        m_work.reset();
        m_io->stop();
        m_ioThread.join();
    }

    CPUSocketInterf& openUdp(int queue)
    {
        ua::common::SocketConf conf;
        conf.kind = ua::common::SocketConf::KIND_UDP;
        conf.port = 0;
        conf.address = "127.0.0.1";
        m_interf = std::make_unique<CPUSocketInterf>(&m_fsm, conf, m_io, CPUSocketInterf::PROTOCOL_UDP, queue,
                                                     m_engine);
        return *m_interf;
    }

    CPUSocketInterf& openTcp(int queue, unsigned short port)
    {
        ua::common::SocketConf conf;
        conf.kind = ua::common::SocketConf::KIND_TCP;
        conf.port = port;
        conf.address = "127.0.0.1";
        m_interf = std::make_unique<CPUSocketInterf>(&m_fsm, conf, m_io, CPUSocketInterf::PROTOCOL_TCP, queue,
                                                     m_engine);
        return *m_interf;
    }

    // Sends each text as one UDP datagram to the interface's port.
    void sendUdp(const std::vector<std::string>& datagrams)
    {
        boost::asio::io_context io;
        boost::asio::ip::udp::socket socket(io,
                                            boost::asio::ip::udp::endpoint(boost::asio::ip::udp::v4(), 0));
        const boost::asio::ip::udp::endpoint to(boost::asio::ip::make_address("127.0.0.1"),
                                                m_interf->localPort());
        for (const std::string& dgm : datagrams)
            socket.send_to(boost::asio::buffer(dgm), to);
    }

    std::shared_ptr<boost::asio::io_context> m_io;
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_work;
    std::thread m_ioThread;
    std::shared_ptr<CMessageReceive> m_engine;
    CountingFsm m_fsm;
    std::unique_ptr<CPUSocketInterf> m_interf;
};

// A processing unit's TCP port on 127.0.0.1: accepts one client and writes records to it.
class TcpPeer
{
public:
    TcpPeer()
        : m_acceptor(m_io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0))
    {
    }

    unsigned short port() const { return m_acceptor.local_endpoint().port(); }

    // Blocks until the client has connected (again: an earlier connection is closed first).
    void accept()
    {
        boost::system::error_code ignored;
        m_socket.close(ignored);
        m_acceptor.accept(m_socket);
    }

    void write(const std::string& bytes) { boost::asio::write(m_socket, boost::asio::buffer(bytes)); }

private:
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::ip::tcp::socket m_socket{m_io};
};
