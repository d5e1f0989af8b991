#include "net/CUDPClient.h"

#include "util/StringUtils.h"

#include <boost/system/system_error.hpp>

#include <stdexcept>

namespace ua::pusockudp
{
namespace
{

using boost::asio::ip::udp;

[[noreturn]] void throwFor(const boost::system::error_code& ec, const std::string& what)
{
    throw boost::system::system_error(ec, what);
}

void openAndBind(udp::socket& socket)
{
    boost::system::error_code ec;
    socket.open(udp::v4(), ec);
    if (ec)
        throwFor(ec, "open");
    socket.bind(udp::endpoint(udp::v4(), 0), ec);
    if (ec)
        throwFor(ec, "bind");
}

// std::invalid_argument ("invalid stoi argument") when the text is no number,
// std::out_of_range ("stoi argument out of range") outside 0..65535.
unsigned short parsePort(const std::string& text)
{
    int port = 0;
    try
    {
        port = std::stoi(text);
    }
    catch (const std::invalid_argument&)
    {
        throw std::invalid_argument("invalid stoi argument");
    }
    catch (const std::out_of_range&)
    {
        throw std::out_of_range("stoi argument out of range");
    }
    if (port < 0 || port > 65535)
        throw std::out_of_range("stoi argument out of range");
    return static_cast<unsigned short>(port);
}

} // namespace

CUDPClient::CUDPClient(boost::asio::io_context& io, const std::string& address, const std::string& port)
    : m_socket(io)
{
    const boost::asio::ip::address destination = boost::asio::ip::make_address(address);
    m_destination = udp::endpoint(destination, parsePort(port));
    openAndBind(m_socket);
}

CUDPClient::~CUDPClient()
{
    boost::system::error_code ignored;
    m_socket.close(ignored);
}

void CUDPClient::send(const std::string& text)
{
    boost::system::error_code ec;
    m_socket.send_to(boost::asio::buffer(text), m_destination, 0, ec);
    if (ec)
        throwFor(ec, "send_to");
}

std::string ipv4Address(const std::string& host)
{
    boost::system::error_code ec;
    const boost::asio::ip::address_v4 numeric = boost::asio::ip::make_address_v4(host, ec);
    if (!ec)
        return numeric.to_string();
    boost::asio::io_context io;
    udp::resolver resolver(io);
    const auto found = resolver.resolve(udp::v4(), host, "", ec);
    if (ec || found.empty())
        return {};
    return found.begin()->endpoint().address().to_string();
}

bool sendOnce(const std::string& text, const std::string& address, int port)
{
    try
    {
        std::string host = address;
        if (port == 0)
        {
            const std::vector<std::string> parts = splitString(address, ':');
            if (parts.size() < 2)
                return false;
            host = parts[0];
            port = parsePort(parts[1]);
        }
        if (port < 0 || port > 65535)
            return false;
        boost::asio::io_context io;
        CUDPClient client(io, host, std::to_string(port));
        client.send(text);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

} // namespace ua::pusockudp
