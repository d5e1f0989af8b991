#pragma once
// Internal to the TCP link (not part of its public headers): the options its client socket
// and its server's acceptor set alike.

#include <boost/asio/socket_base.hpp>

namespace ua
{
namespace pusocktcp
{

// 64 MiB buffers each way, address reuse and keep-alive; throws boost::system::system_error.
template <class Socket> void setLinkSocketOptions(Socket& socket)
{
    constexpr int SOCKET_BUFFER_SIZE = 64 * 1024 * 1024;
    socket.set_option(boost::asio::socket_base::send_buffer_size(SOCKET_BUFFER_SIZE));
    socket.set_option(boost::asio::socket_base::receive_buffer_size(SOCKET_BUFFER_SIZE));
    socket.set_option(boost::asio::socket_base::reuse_address(true));
    socket.set_option(boost::asio::socket_base::keep_alive(true));
}

} // namespace pusocktcp
} // namespace ua
