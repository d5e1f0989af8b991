#pragma once
// UDP receiver: listens on 0.0.0.0 and a port, joins an IPv4 multicast group on every usable
// adapter, and hands each datagram to a data callback.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace ua::pusockudp
{

// Create with std::make_shared: pending receives hold a reference to the receiver.
// Handlers and callbacks run on the thread that runs the I/O context; close() may be called
// from any thread.
class CUDPReceiver : public std::enable_shared_from_this<CUDPReceiver>
{
public:
    // Takes over the heap string holding one datagram.
    using DataCallback = std::function<void(std::string*)>;
    using LogCallback = std::function<void(std::string)>;
    // Whether a datagram from this sender is taken; others are dropped (first drop per sender logged).
    using SenderFilter = std::function<bool(const boost::asio::ip::address&)>;

    explicit CUDPReceiver(boost::asio::io_context& io);
    ~CUDPReceiver();

    CUDPReceiver(const CUDPReceiver&) = delete;
    CUDPReceiver& operator=(const CUDPReceiver&) = delete;

    void setDataCallback(DataCallback callback);
    void setLogCallback(LogCallback callback);
    void setSenderFilter(SenderFilter filter);

    // Binds 0.0.0.0:port and starts receiving; joins the group when address is an IPv4 multicast
    // group. Failures throw boost::system::system_error named by the operation ("open",
    // "set_option", "bind"); an unparsable address throws system_error as well. The socket is
    // closed again when opening fails. Opening an open receiver throws "open" and leaves it running.
    void open(int port, std::string address);

    // Passes the text to the log callback when one is set.
    void reportStatus(std::string text);

    // Closes the socket; the pending receive then ends and no further data callback comes.
    // A close error throws system_error ("close").
    void close();

    // The bound port (useful after opening on port 0); 0 when not open.
    unsigned short localPort() const;

private:
    void openSocket(int port, const boost::asio::ip::address& group);
    void setReceiveBuffer();
    void startReceive();
    void handleReceive(const boost::system::error_code& error, std::size_t bytes);
    void deliver(std::size_t bytes);
    bool senderAllowed();
    void retryAfter();
    bool isClosed(const boost::system::error_code& error) const;
    bool socketClosed() const;

    mutable std::mutex m_socketMutex; // guards m_socket and m_retryTimer against close() from other threads
    boost::asio::ip::udp::socket m_socket;
    boost::asio::ip::udp::endpoint m_sender;
    std::unique_ptr<char[]> m_buffer;
    DataCallback m_dataCallback;
    LogCallback m_logCallback;
    SenderFilter m_senderFilter;
    std::set<boost::asio::ip::address> m_droppedSenders; // already logged; bounded
    boost::asio::steady_timer m_retryTimer;
    unsigned m_consecutiveErrors = 0;
};

} // namespace ua::pusockudp
