#pragma once
// Local TCP broadcast server: listens on "host:port" (a failed listen is retried every 5 s),
// accepts any number of clients, never reads from them, and sends every datagram given to
// write() unchanged and in write order to every client.
//
// write() never blocks: each client has a queue of datagrams written asynchronously on the
// I/O context, one write in flight at a time. A client whose queue passes the backlog limit
// (QRX_TCP_CLIENT_BACKLOG bytes, default 16 MiB) is dropped and logged, as is a client whose
// write fails; every other client still gets every datagram.
//
// Once started, SIGINT or SIGTERM (told by the process's one handler, platform/SignalHandling)
// closes the acceptor for good and drops every client. Destroy the server before its I/O context.

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ua
{
namespace pusocktcp
{

class server
{
public:
    // One "address:port" text per connected client.
    using connections_handler = std::function<void(const std::vector<std::string>&)>;
    using log_handler = std::function<void(const std::string&)>;

    explicit server(boost::asio::io_context& io);
    // Closes the acceptor and every connection; no callback runs once it has returned.
    ~server();
    server(const server&) = delete;
    server& operator=(const server&) = delete;

    // The callbacks are called with the server's connection lock held, so they may call back
    // into the server; they must not block.
    void set_connections_handler(connections_handler handler);
    void set_log_handler(log_handler handler);
    // Bytes a client may have queued before it is dropped (QRX_TCP_CLIENT_BACKLOG at construction).
    void set_client_backlog_limit(std::size_t bytes);

    // Listens on "host:port", retrying every 5 s until the listen succeeds.
    void start(const std::string& server);

    // Queues one datagram for every client and returns. An empty datagram throws
    // std::runtime_error "Invalid datagram in client_connection::write()".
    void write(const std::string& datagram);

    // Closes the acceptor; connected clients stay connected and later writes still reach them. A
    // listen retry pending from before (the listen had failed) still runs and listens again.
    void stop();

    // The port the server listens on; 0 while it does not listen.
    std::uint16_t local_port() const;

private:
    class impl;
    std::shared_ptr<impl> m_impl;
};

} // namespace pusocktcp
} // namespace ua
