#pragma once
// TCP client of the processing-unit link: connects to "host:port", reads length-framed records
// (see frame_parser) and hands each one over whole. After any failure, a bad length included,
// it closes the socket and the 5 s reconnect timer builds a new connection. It never writes.
//
// All socket work runs on the I/O context given at construction; destroy the client before
// that context. The callbacks (the read gate too) run on the context's thread; setting them is
// safe from any thread.

#include "net/CTcpFrameParser.h"

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <string>

namespace ua
{
namespace pusocktcp
{

class client
{
public:
    // Takes over one whole record, its length field included.
    using data_handler = std::function<void(tcp_record)>;
    // Status texts ("Client: ...", "Reconnecting to server: ...", socket set-up exceptions).
    using log_handler = std::function<void(const std::string&)>;
    // Asked before each read: false holds reading back (retried every millisecond), so the peer
    // is slowed by TCP's own flow control instead of records piling up.
    using read_gate = std::function<bool()>;

    // Opens the socket and starts the reconnect timer.
    explicit client(boost::asio::io_context& io);
    // Closes the connection; no callback runs once the destructor has returned.
    ~client();
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    // Resolves "host:port" (blanks around host and port ignored) on the caller's thread and
    // starts connecting. Throws std::out_of_range for a text without ':', and the resolver's
    // boost::system::system_error when host or port cannot be resolved.
    void connect(const std::string& server);

    void set_data_handler(data_handler handler);
    void set_log_handler(log_handler handler);
    void set_read_gate(read_gate gate);

    // Stops reading and reconnecting for good (posted to the I/O context).
    void close();

private:
    class impl;
    std::shared_ptr<impl> m_impl;
};

} // namespace pusocktcp
} // namespace ua
