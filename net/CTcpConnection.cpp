#include "net/CTcpConnection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <iostream>

namespace ua
{
namespace pusocktcp
{

namespace
{

// One gathered write takes at most this many queued datagrams.
constexpr std::size_t MAX_BATCH = 64;

std::string peerAddress(const boost::asio::ip::tcp::socket& socket)
{
    return socket.remote_endpoint().address().to_string();
}

std::string peerPort(const boost::asio::ip::tcp::socket& socket)
{
    return std::to_string(socket.remote_endpoint().port());
}

} // namespace

client_connection::client_connection(boost::asio::ip::tcp::socket socket, std::size_t backlog_limit,
                                     failure_handler on_failure)
    : m_socket(std::move(socket)), m_address(peerAddress(m_socket)), m_port(peerPort(m_socket)),
      m_limit(backlog_limit), m_onFailure(std::move(on_failure))
{
}

bool client_connection::write(const datagram& dgm)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stopped)
        return true;
    // A datagram larger than the limit still goes to a client that has nothing queued.
    if (m_queuedBytes > 0 && m_queuedBytes + dgm->size() > m_limit)
        return false;
    m_queue.push_back(dgm);
    m_queuedBytes += dgm->size();
    if (!m_writing)
    {
        m_writing = true;
        boost::asio::post(m_socket.get_executor(), [self = shared_from_this()] { self->do_write(); });
    }
    return true;
}

void client_connection::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopped = true;
    }
    boost::asio::post(m_socket.get_executor(),
                      [self = shared_from_this()]
                      {
                          try
                          {
                              boost::system::error_code ignored;
                              self->m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
                              self->m_socket.close();
                          }
                          catch (const std::exception& e)
                          {
                              std::cerr << e.what() << std::endl;
                          }
                      });
}

void client_connection::do_write()
{
    m_gather.clear();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stopped)
            return;
        for (std::size_t i = 0; i < m_queue.size() && i < MAX_BATCH; ++i)
            m_gather.emplace_back(boost::asio::buffer(*m_queue[i]));
    }
    const std::size_t batch = m_gather.size();
    boost::asio::async_write(
        m_socket, m_gather,
        [self = shared_from_this(), batch](const boost::system::error_code& ec, std::size_t)
        { self->handle_write(ec, batch); });
}

void client_connection::handle_write(const boost::system::error_code& ec, std::size_t batch)
{
    if (ec)
    {
        if (m_onFailure)
            m_onFailure(shared_from_this(), ec);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (std::size_t i = 0; i < batch; ++i)
        {
            m_queuedBytes -= m_queue.front()->size();
            m_queue.pop_front();
        }
        if (m_queue.empty() || m_stopped)
        {
            m_writing = false;
            return;
        }
    }
    do_write();
}

} // namespace pusocktcp
} // namespace ua
