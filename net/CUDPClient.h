#pragma once
// Synchronous UDP sender with one fixed destination, and a one-shot send helper.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <string>

namespace ua::pusockudp
{

class CUDPClient
{
public:
    // Opens and binds the socket (IPv4, 0.0.0.0, ephemeral port). An unparsable address throws
    // boost::system::system_error; a port text that is not a number throws std::invalid_argument
    // ("invalid stoi argument"), one outside 0..65535 std::out_of_range ("stoi argument out of
    // range"); open and bind failures throw system_error ("open", "bind").
    CUDPClient(boost::asio::io_context& io, const std::string& address, const std::string& port);
    virtual ~CUDPClient();

    CUDPClient(const CUDPClient&) = delete;
    CUDPClient& operator=(const CUDPClient&) = delete;

    // Sends the whole text as one datagram; a failure throws boost::system::system_error ("send_to").
    // Not for use by two threads at once.
    void send(const std::string& text);

private:
    boost::asio::ip::udp::socket m_socket;
    boost::asio::ip::udp::endpoint m_destination;
};

// The IPv4 address of a host: a numeric one as it is, a name (such as "localhost") as the
// resolver gives its first; empty when it has none. Never throws.
std::string ipv4Address(const std::string& host);

// Sends the text as one datagram through a socket of its own. With port 0 the address holds
// "host:port". Returns false when the address or port is invalid or the open or send fails;
// never throws.
bool sendOnce(const std::string& text, const std::string& address, int port);

} // namespace ua::pusockudp
