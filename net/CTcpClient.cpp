#include "net/CTcpClient.h"

#include "net/CTcpFrameParser.h"
#include "net/TcpSocketOptions.h"
#include "util/StringUtils.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace ua
{
namespace pusocktcp
{

namespace
{

using boost::asio::ip::tcp;
using boost::system::error_code;

constexpr auto RECONNECT_INTERVAL = std::chrono::seconds(5);
constexpr auto GATE_RETRY = std::chrono::milliseconds(1);

} // namespace

// All members but the callbacks belong to the strand; every handler runs on it. A handler of
// an earlier connection attempt (an older generation) returns without acting.
class client::impl : public std::enable_shared_from_this<impl>
{
public:
    explicit impl(boost::asio::io_context& io)
        : m_io(io), m_strand(boost::asio::make_strand(io)), m_socket(m_strand), m_timer(m_strand),
          m_gateTimer(m_strand)
    {
    }

    // Construction: open the socket and start the reconnect timer.
    void start()
    {
        open_socket(tcp::v4());
        arm_timer();
    }

    void connect(const std::string& server)
    {
        const std::vector<std::string> parts = splitString(server, ':');
        const std::string host = trimChars(parts.at(0), kWhitespace);
        const std::string port = trimChars(parts.at(1), kWhitespace);
        tcp::resolver resolver(m_io);
        std::vector<tcp::endpoint> endpoints;
        for (const auto& entry : resolver.resolve(host, port))
            endpoints.push_back(entry.endpoint());
        boost::asio::post(m_strand,
                          [self = shared_from_this(), server, endpoints = std::move(endpoints)]() mutable
                          {
                              if (self->m_closing)
                                  return;
                              self->m_server = std::move(server);
                              self->m_endpoints = std::move(endpoints);
                              self->start_connect();
                          });
    }

    void set_data_handler(data_handler handler)
    {
        std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
        m_onData = std::move(handler);
    }

    void set_log_handler(log_handler handler)
    {
        std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
        m_onLog = std::move(handler);
    }

    void set_read_gate(read_gate gate)
    {
        std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
        m_gate = std::move(gate);
    }

    void close()
    {
        boost::asio::post(m_strand,
                          [self = shared_from_this()]
                          {
                              self->m_closing = true;
                              self->close_socket();
                              self->m_timer.cancel();
                              self->m_gateTimer.cancel();
                          });
    }

    // The owner is going away: no callback may run after this returns.
    void detach()
    {
        {
            std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
            m_onData = nullptr;
            m_onLog = nullptr;
            m_gate = nullptr;
        }
        close();
    }

private:
    // Unlike a reconnect, close() is final: opening a socket never clears the closing flag.
    void open_socket(const tcp& protocol)
    {
        if (m_socket.is_open())
            return;
        try
        {
            m_socket.open(protocol);
            setLinkSocketOptions(m_socket);
        }
        catch (const std::exception& e)
        {
            report(std::string("Exception: ") + e.what());
        }
    }

    void close_socket()
    {
        ++m_generation;
        if (!m_socket.is_open())
            return;
        error_code ignored;
        m_socket.cancel(ignored);
        m_socket.close(ignored);
    }

    // Tries the kept endpoints in order, each on a freshly opened socket.
    void start_connect()
    {
        close_socket();
        connect_to(0, m_generation);
    }

    void connect_to(std::size_t index, std::uint64_t generation)
    {
        if (index >= m_endpoints.size())
        {
            connect_failed();
            return;
        }
        error_code ignored;
        m_socket.close(ignored);
        open_socket(m_endpoints[index].protocol());
        m_socket.async_connect(m_endpoints[index],
                               [self = shared_from_this(), index, generation](error_code ec)
                               {
                                   if (self->m_closing || generation != self->m_generation)
                                       return;
                                   if (ec)
                                       self->connect_to(index + 1, generation);
                                   else
                                       self->connected();
                               });
    }

    void connect_failed()
    {
        report("Client: Failed to connect to " + m_server);
        m_reconnect = true;
        close_socket();
    }

    void connected()
    {
        report("Client: Connected to " + m_server);
        m_reconnect = false;
        m_parser.reset();
        do_read(m_generation);
    }

    void do_read(std::uint64_t generation)
    {
        const std::size_t room = read_room();
        if (room == 0)
        {
            m_gateTimer.expires_after(GATE_RETRY);
            m_gateTimer.async_wait(
                [self = shared_from_this(), generation](error_code ec)
                {
                    if (!ec && !self->m_closing && generation == self->m_generation)
                        self->do_read(generation);
                });
            return;
        }
        m_socket.async_read_some(boost::asio::buffer(m_buffer.data(), std::min(room, m_buffer.size())),
                                 [self = shared_from_this(), generation](error_code ec, std::size_t n)
                                 { self->handle_read(ec, n, generation); });
    }

    void handle_read(const error_code& ec, std::size_t n, std::uint64_t generation)
    {
        if (m_closing || generation != m_generation)
            return;
        if (ec)
        {
            // A connection lost within a length field is lost while reading the header.
            report(m_parser.reading_body() ? "Client: Error in do_read_body(): " + ec.message()
                                           : "Client: Error in do_read_header " + ec.message());
            lose_connection();
            return;
        }
        const bool inStep = m_parser.feed(
            m_buffer.data(), n, [this](tcp_record record) { m_records.push_back(std::move(record)); });
        deliver();
        if (!inStep)
        {
            report("Client: Invalid datagram length " + std::to_string(m_parser.bad_length()) +
                   ", stream out of step; closing the connection to " + m_server);
            lose_connection();
            return;
        }
        if (!m_closing && generation == m_generation)
            do_read(generation);
    }

    void lose_connection()
    {
        m_reconnect = true;
        close_socket();
    }

    // Hands over the records of one read. The owner's callback must not end the I/O thread:
    // what it throws is reported, and the records it has not taken are dropped.
    void deliver()
    {
        if (m_records.empty())
            return;
        std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
        try
        {
            if (m_onData)
                m_onData(m_records);
        }
        catch (const std::exception& e)
        {
            report(std::string("client::deliver Standard exception: ") + e.what());
        }
        catch (...)
        {
            report("client::deliver Unknown exception");
        }
        m_records.clear();
    }

    std::size_t read_room()
    {
        std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
        return m_gate ? m_gate() : READ_SIZE;
    }

    void arm_timer()
    {
        m_timer.expires_after(RECONNECT_INTERVAL);
        m_timer.async_wait(
            [self = shared_from_this()](error_code ec)
            {
                if (ec == boost::asio::error::operation_aborted || self->m_closing)
                    return;
                self->reconnect();
            });
    }

    void reconnect()
    {
        if (m_reconnect && !m_endpoints.empty())
        {
            start_connect();
            const tcp::endpoint& first = m_endpoints.front();
            report("Reconnecting to server: " + first.address().to_string() + ":" +
                   std::to_string(first.port()));
        }
        arm_timer();
    }

    void report(const std::string& text)
    {
        std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
        try
        {
            if (m_onLog)
                m_onLog(text);
        }
        catch (...)
        {
            // A failing log callback has nowhere to report to; the I/O thread goes on.
        }
    }

    boost::asio::io_context& m_io;
    boost::asio::strand<boost::asio::io_context::executor_type> m_strand;
    tcp::socket m_socket;
    boost::asio::steady_timer m_timer;
    boost::asio::steady_timer m_gateTimer; // retries a read the gate held back
    bool m_closing = false;
    bool m_reconnect = false;
    std::uint64_t m_generation = 0;
    std::string m_server;
    std::vector<tcp::endpoint> m_endpoints;
    frame_parser m_parser;
    std::vector<char> m_buffer = std::vector<char>(READ_SIZE);
    std::vector<tcp_record> m_records; // those the read in hand completed

    // Guards the callbacks; they are called with it held, so they can be cleared safely.
    std::recursive_mutex m_callbackLock;
    data_handler m_onData;
    log_handler m_onLog;
    read_gate m_gate;
};

client::client(boost::asio::io_context& io) : m_impl(std::make_shared<impl>(io))
{
    m_impl->start();
}

client::~client()
{
    m_impl->detach();
}

void client::connect(const std::string& server)
{
    m_impl->connect(server);
}

void client::set_data_handler(data_handler handler)
{
    m_impl->set_data_handler(std::move(handler));
}

void client::set_log_handler(log_handler handler)
{
    m_impl->set_log_handler(std::move(handler));
}

void client::set_read_gate(read_gate gate)
{
    m_impl->set_read_gate(std::move(gate));
}

void client::close()
{
    m_impl->close();
}

} // namespace pusocktcp
} // namespace ua
