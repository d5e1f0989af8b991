#include "net/CTcpServer.h"

#include "net/CTcpConnectionManager.h"
#include "net/TcpSocketOptions.h"
#include "platform/SignalHandling.h"
#include "util/StringUtils.h"
#include "util/TcpClientBacklog.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>

namespace ua
{
namespace pusocktcp
{

namespace
{

using boost::asio::ip::tcp;
using boost::system::error_code;

constexpr auto LISTEN_RETRY = std::chrono::seconds(5);
constexpr std::chrono::milliseconds ACCEPT_DELAY_MIN(100);
constexpr std::chrono::milliseconds ACCEPT_DELAY_MAX(5000);
} // namespace

// The acceptor, the timers, the settings and the flags are guarded by m_acceptLock, since start()
// and stop() run on the owner's threads, the handlers on the I/O context and the signal stop on
// the signal watcher thread. Nothing is reported and no client is handed to the manager while it
// is held, so the owner's callbacks may call back in.
class server::impl : public std::enable_shared_from_this<impl>
{
public:
    explicit impl(boost::asio::io_context& io)
        : m_io(io), m_acceptor(io), m_retryTimer(io), m_acceptTimer(io),
          m_backlogLimit(tcpClientBacklogLimit())
    {
    }

    connection_manager& manager() { return m_manager; }

    void set_backlog_limit(std::size_t bytes)
    {
        std::lock_guard<std::mutex> lock(m_acceptLock);
        m_backlogLimit = bytes;
    }

    void start(const std::string& text)
    {
        listen_for_signals();
        std::string report;
        {
            std::lock_guard<std::mutex> lock(m_acceptLock);
            m_server = text;
            m_signalled = false;
            report = listen_or_retry();
        }
        m_manager.report(report);
    }

    // A listen retry already pending still runs, and opens the acceptor again.
    void stop()
    {
        std::lock_guard<std::mutex> lock(m_acceptLock);
        m_acceptTimer.cancel();
        close_acceptor();
    }

    // Callbacks off first, so the owner hears nothing while it is being destroyed.
    void shut_down()
    {
        if (m_signalListener != 0)
            platform::removeTerminationListener(m_signalListener);
        m_manager.shut_down();
        {
            std::lock_guard<std::mutex> lock(m_acceptLock);
            m_shutDown = true;
            m_retryTimer.cancel();
        }
        stop();
        m_manager.stop_all();
    }

    std::uint16_t local_port()
    {
        std::lock_guard<std::mutex> lock(m_acceptLock);
        error_code ec;
        const tcp::endpoint local = m_listening ? m_acceptor.local_endpoint(ec) : tcp::endpoint();
        return ec ? 0 : local.port();
    }

private:
    // Registers once, at the first start: SIGINT or SIGTERM ends the serving until the next
    // start. The listener runs on the signal watcher thread and takes only the locks every other
    // caller takes.
    void listen_for_signals()
    {
        if (m_signalListener != 0)
            return;
        m_signalListener = platform::addTerminationListener(
            [weak = weak_from_this()](int)
            {
                if (auto self = weak.lock())
                    self->stop_by_signal();
            });
    }

    // Closes the acceptor (the pending accept reports "Server: Stopped by a signal") and drops
    // every client; a pending listen retry goes too, so nothing listens again while the process ends.
    void stop_by_signal()
    {
        {
            std::lock_guard<std::mutex> lock(m_acceptLock);
            if (m_signalled || m_shutDown)
                return;
            m_signalled = true;
            m_retryTimer.cancel();
            m_acceptTimer.cancel();
            close_acceptor();
        }
        m_manager.stop_all();
    }

    // With m_acceptLock held: listens and accepts, or arms the retry. Returns the text to report.
    std::string listen_or_retry()
    {
        if (m_shutDown || m_signalled)
            return {};
        const std::string failure = listen();
        if (failure.empty())
        {
            m_acceptDelay = ACCEPT_DELAY_MIN;
            accept();
            return "Server listening on: " + m_server;
        }
        m_retryTimer.expires_after(LISTEN_RETRY);
        m_retryTimer.async_wait(
            [self = shared_from_this()](error_code ec)
            {
                if (ec == boost::asio::error::operation_aborted)
                    return;
                std::string report;
                {
                    std::lock_guard<std::mutex> lock(self->m_acceptLock);
                    report = self->listen_or_retry();
                }
                self->m_manager.report(report);
            });
        return failure;
    }

    // Empty on success, else the failure text.
    std::string listen()
    {
        try
        {
            const std::vector<std::string> parts = splitString(m_server, ':');
            if (parts.size() < 2)
                throw std::invalid_argument("server text \"" + m_server + "\" is not host:port");
            tcp::resolver resolver(m_io);
            const tcp::endpoint endpoint =
                resolver.resolve(trimChars(parts[0], kWhitespace), trimChars(parts[1], kWhitespace))
                    .begin()
                    ->endpoint();
            if (!m_acceptor.is_open())
                m_acceptor.open(endpoint.protocol());
            setLinkSocketOptions(m_acceptor);
            m_acceptor.bind(endpoint);
            m_acceptor.listen(boost::asio::socket_base::max_listen_connections);
            m_listening = true;
            return {};
        }
        catch (const std::exception& e)
        {
            // A half-set-up acceptor (bound but not listening) would fail every later attempt.
            close_acceptor();
            return std::string("Server try to listen: ") + e.what();
        }
    }

    void close_acceptor()
    {
        error_code ignored;
        m_acceptor.close(ignored);
        m_listening = false;
    }

    // With m_acceptLock held.
    void accept()
    {
        // Each client gets a strand of its own for its writes.
        m_acceptor.async_accept(boost::asio::make_strand(m_io),
                                [self = shared_from_this()](error_code ec, tcp::socket socket)
                                { self->handle_accept(ec, std::move(socket)); });
    }

    void handle_accept(const error_code& ec, tcp::socket socket)
    {
        std::unique_lock<std::mutex> lock(m_acceptLock);
        if (!m_acceptor.is_open() || m_shutDown)
        {
            lock.unlock();
            m_manager.report("Server: Stopped by a signal");
            return;
        }
        if (ec)
        {
            accept_later();
            return;
        }
        m_acceptDelay = ACCEPT_DELAY_MIN;
        const std::shared_ptr<client_connection> client = make_client(std::move(socket));
        accept();
        lock.unlock();
        if (client) // null when the peer left before its address could be read
            m_manager.start(client);
    }

    // Out of descriptors and the like: back off instead of spinning on the error.
    void accept_later()
    {
        m_acceptTimer.expires_after(m_acceptDelay);
        m_acceptDelay = std::min(m_acceptDelay * 2, ACCEPT_DELAY_MAX);
        m_acceptTimer.async_wait(
            [self = shared_from_this()](error_code ec)
            {
                if (ec == boost::asio::error::operation_aborted)
                    return;
                std::lock_guard<std::mutex> lock(self->m_acceptLock);
                if (self->m_acceptor.is_open() && !self->m_shutDown)
                    self->accept();
            });
    }

    std::shared_ptr<client_connection> make_client(tcp::socket socket)
    {
        std::weak_ptr<impl> weak = shared_from_this();
        try
        {
            return std::make_shared<client_connection>(
                std::move(socket), m_backlogLimit,
                [weak](const std::shared_ptr<client_connection>& failed, const error_code& ec)
                {
                    if (auto self = weak.lock())
                        self->m_manager.drop(failed, ec);
                });
        }
        catch (const std::exception&)
        {
            return nullptr;
        }
    }

    boost::asio::io_context& m_io;
    connection_manager m_manager;

    std::mutex m_acceptLock;
    tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_retryTimer;
    boost::asio::steady_timer m_acceptTimer;
    std::chrono::milliseconds m_acceptDelay = ACCEPT_DELAY_MIN;
    std::string m_server;
    std::size_t m_backlogLimit;
    bool m_listening = false;
    bool m_signalled = false; // SIGINT or SIGTERM since the last start
    bool m_shutDown = false;  // the server is being destroyed

    int m_signalListener = 0; // owner's thread only: the termination listener's id, 0 before start
};

server::server(boost::asio::io_context& io) : m_impl(std::make_shared<impl>(io)) {}

server::~server()
{
    m_impl->shut_down();
}

void server::set_connections_handler(connections_handler handler)
{
    m_impl->manager().set_connections_handler(std::move(handler));
}

void server::set_log_handler(log_handler handler)
{
    m_impl->manager().set_log_handler(std::move(handler));
}

void server::set_client_backlog_limit(std::size_t bytes)
{
    m_impl->set_backlog_limit(bytes);
}

void server::start(const std::string& server)
{
    m_impl->start(server);
}

void server::write(const std::string& datagram)
{
    if (datagram.empty())
        throw std::runtime_error("Invalid datagram in client_connection::write()");
    try
    {
        m_impl->manager().write(datagram);
    }
    catch (const std::exception& e)
    {
        m_impl->manager().report(std::string("Exception in write datagram: ") + e.what());
    }
}

void server::stop()
{
    m_impl->stop();
}

std::uint16_t server::local_port() const
{
    return m_impl->local_port();
}

} // namespace pusocktcp
} // namespace ua
