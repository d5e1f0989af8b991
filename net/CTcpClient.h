#pragma once
// TCP client of the processing-unit link: connects to "host:port", reads length-framed records
// (see frame_parser) and hands them over whole, the records of one read together. After any
// failure, a bad length included, it closes the socket and the 5 s reconnect timer builds a new
// connection. It never writes.
//
// All socket work runs on the I/O context given at construction; destroy the client before
// that context. The callbacks (the read gate too) run on the context's thread; setting them is
// safe from any thread.

#include "net/CTcpFrameParser.h"

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ua
{
namespace pusocktcp
{

class client
{
public:
    // The whole records (length fields included) one read completed, in stream order; the
    // handler moves out what it keeps. One call per read, so the owner pays its hand-over (a
    // lock, a wake-up) once per read instead of once per record.
    using data_handler = std::function<void(std::vector<tcp_record>& records)>;
    // Bytes one read takes from the socket at most. Large reads keep the cost per byte low: each
    // read is a system call and a hand-over (often a wake-up of another thread).
    static constexpr std::size_t READ_SIZE = 1024 * 1024;

    // Status texts ("Client: ...", "Reconnecting to server: ...", socket set-up exceptions).
    using log_handler = std::function<void(const std::string&)>;
    // Asked before each read: how many bytes it may take (READ_SIZE at most). 0 holds reading
    // back (asked again every millisecond), so the peer is slowed by TCP's own flow control
    // instead of records piling up.
    using read_gate = std::function<std::size_t()>;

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
