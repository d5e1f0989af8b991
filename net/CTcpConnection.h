#pragma once
// One accepted client of the broadcast server (internal to net/). It never reads; it writes
// the datagrams queued for it in order, one asynchronous write in flight at a time.

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ua
{
namespace pusocktcp
{

class client_connection : public std::enable_shared_from_this<client_connection>
{
public:
    using datagram = std::shared_ptr<const std::string>;
    // Called on the connection's strand when a write fails.
    using failure_handler =
        std::function<void(const std::shared_ptr<client_connection>&, const boost::system::error_code&)>;

    // `socket` must run on a strand of its own. Throws when the peer's address cannot be read.
    client_connection(boost::asio::ip::tcp::socket socket, std::size_t backlog_limit,
                      failure_handler on_failure);

    // Queues one datagram; false when the client's backlog would pass its limit (the caller
    // drops the client). Safe from any thread.
    bool write(const datagram& dgm);

    // Closes the socket (on the strand); queued datagrams are discarded.
    void stop();

    const std::string& remote_address() const { return m_address; }
    const std::string& remote_port() const { return m_port; }

private:
    void do_write();
    void handle_write(const boost::system::error_code& ec, std::size_t batch);

    boost::asio::ip::tcp::socket m_socket; // strand only
    const std::string m_address;
    const std::string m_port;
    const std::size_t m_limit;
    failure_handler m_onFailure;
    std::vector<boost::asio::const_buffer> m_gather; // strand only: the buffers of the write in flight

    // Guards the queue and the flags below; never held while calling out.
    std::mutex m_lock;
    std::deque<datagram> m_queue; // the datagrams in flight come first
    std::size_t m_queuedBytes = 0;
    bool m_writing = false;
    bool m_stopped = false;
};

} // namespace pusocktcp
} // namespace ua
