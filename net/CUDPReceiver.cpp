#include "net/CUDPReceiver.h"

#include "net/UdpReceiveSetup.h"

#include <boost/system/system_error.hpp>

#include <cstdio>
#include <sys/socket.h>

namespace ua::pusockudp
{
namespace
{

using boost::asio::ip::udp;

constexpr std::size_t kMaxDatagram = 65535;
constexpr int kReceiveBufferBytes = 32000000;
constexpr auto kRetryDelay = std::chrono::milliseconds(100);
constexpr std::size_t kMaxLoggedSenders = 256;

[[noreturn]] void throwFor(const boost::system::error_code& ec, const std::string& what)
{
    throw boost::system::system_error(ec, what);
}

} // namespace

CUDPReceiver::CUDPReceiver(boost::asio::io_context& io)
    : m_socket(io), m_buffer(new char[kMaxDatagram]), m_retryTimer(io)
{
}

CUDPReceiver::~CUDPReceiver()
{
    std::fputs("Receiver dies\n", stdout);
}

void CUDPReceiver::setDataCallback(DataCallback callback)
{
    m_dataCallback = std::move(callback);
}

void CUDPReceiver::setLogCallback(LogCallback callback)
{
    m_logCallback = std::move(callback);
}

void CUDPReceiver::setSenderFilter(SenderFilter filter)
{
    m_senderFilter = std::move(filter);
}

void CUDPReceiver::reportStatus(std::string text)
{
    if (m_logCallback)
        m_logCallback(std::move(text));
}

void CUDPReceiver::open(int port, std::string address)
{
    const boost::asio::ip::address group = boost::asio::ip::make_address(address);
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        if (m_socket.is_open())
            throwFor(boost::asio::error::already_open, "open");
    }
    try
    {
        openSocket(port, group);
    }
    catch (...)
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        boost::system::error_code ignored;
        m_socket.close(ignored);
        throw;
    }
    reportStatus("UDP receive starting");
    m_consecutiveErrors = 0;
    startReceive();
}

void CUDPReceiver::openSocket(int port, const boost::asio::ip::address& group)
{
    if (port < 0 || port > 65535)
        throwFor(make_error_code(boost::system::errc::invalid_argument), "bind");
    const udp::endpoint listen(boost::asio::ip::address_v4::any(), static_cast<unsigned short>(port));
    boost::system::error_code ec;
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        m_socket.open(listen.protocol(), ec);
    }
    if (ec)
        throwFor(ec, "open");

    const StatusReport report = [this](const std::string& text) { reportStatus(text); };
    bindForReceive(m_socket, listen, report);
    setReceiveBuffer();
    joinMulticastGroup(m_socket, group, report);
}

void CUDPReceiver::setReceiveBuffer()
{
    reportStatus("Set buffer size to " + std::to_string(kReceiveBufferBytes));
    boost::system::error_code ec;
    m_socket.set_option(udp::socket::receive_buffer_size(kReceiveBufferBytes), ec);
    if (ec)
        throwFor(ec, "set_option");

    udp::socket::receive_buffer_size granted;
    m_socket.get_option(granted, ec);
    if (!ec && granted.value() < kReceiveBufferBytes)
    {
        // Beyond net.core.rmem_max only with CAP_NET_ADMIN; without it the smaller size stays.
        const int size = kReceiveBufferBytes;
        ::setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
        m_socket.get_option(granted, ec);
    }
    std::string text = "Receive buffer size granted: " + std::to_string(granted.value());
    if (granted.value() < kReceiveBufferBytes)
        text += " (less than asked: raise net.core.rmem_max, bursts may be dropped)";
    reportStatus(text);
}

void CUDPReceiver::close()
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    m_retryTimer.cancel();
    boost::system::error_code ec;
    m_socket.close(ec);
    if (ec)
        throwFor(ec, "close");
}

unsigned short CUDPReceiver::localPort() const
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    boost::system::error_code ec;
    const udp::endpoint local = m_socket.is_open() ? m_socket.local_endpoint(ec) : udp::endpoint();
    return ec ? 0 : local.port();
}

void CUDPReceiver::startReceive()
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (!m_socket.is_open())
        return;
    m_socket.async_receive_from(
        boost::asio::buffer(m_buffer.get(), kMaxDatagram), m_sender,
        [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes)
        { self->handleReceive(error, bytes); });
}

void CUDPReceiver::handleReceive(const boost::system::error_code& error, std::size_t bytes)
{
    if (!error)
    {
        m_consecutiveErrors = 0;
        if (senderAllowed())
            deliver(bytes);
        startReceive();
        return;
    }
    // The read that close() cancels is the end asked for, no error.
    if (!socketClosed())
        reportStatus(error.message());
    if (!isClosed(error))
        retryAfter();
}

bool CUDPReceiver::senderAllowed()
{
    if (!m_senderFilter || m_senderFilter(m_sender.address()))
        return true;
    if (m_droppedSenders.size() < kMaxLoggedSenders && m_droppedSenders.insert(m_sender.address()).second)
        reportStatus("Datagram from " + m_sender.address().to_string() + " dropped: sender not allowed");
    return false;
}

void CUDPReceiver::deliver(std::size_t bytes)
{
    if (!m_dataCallback)
        return;
    std::string* data = new std::string(m_buffer.get(), bytes);
    try
    {
        m_dataCallback(data);
    }
    catch (const std::exception& e)
    {
        reportStatus(std::string("CUDPReceiver::handleReceive Standard exception: ") + e.what());
    }
    catch (...)
    {
        reportStatus("CUDPReceiver::handleReceive Unknown exception");
    }
}

bool CUDPReceiver::isClosed(const boost::system::error_code& error) const
{
    return error == boost::asio::error::operation_aborted || error == boost::asio::error::bad_descriptor ||
           socketClosed();
}

bool CUDPReceiver::socketClosed() const
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    return !m_socket.is_open();
}

// The first error re-arms at once; while errors repeat, each retry waits a little so a lasting
// fault cannot spin the I/O thread.
void CUDPReceiver::retryAfter()
{
    if (++m_consecutiveErrors == 1)
    {
        startReceive();
        return;
    }
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (!m_socket.is_open())
        return;
    m_retryTimer.expires_after(kRetryDelay);
    m_retryTimer.async_wait(
        [self = shared_from_this()](const boost::system::error_code& ec)
        {
            if (!ec)
                self->startReceive();
        });
}

} // namespace ua::pusockudp
