#include "pulink/CPuUdpReceiver.h"

#include "net/UdpReceiveSetup.h"

#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>

namespace
{
using boost::asio::ip::udp;

constexpr int kBatch = 32;
constexpr std::size_t kSpill = 65536; // with any slot, room for the largest UDP datagram
constexpr int kFirstSlotSize = 9000;
constexpr int kLeastSlotSize = 256;
constexpr int kBuffer = 32 * 1024 * 1024;
constexpr int kBatchesPerTurn = 16; // then other sockets on the same I/O thread get their turn
constexpr auto kRetryDelay = std::chrono::milliseconds(100);

[[noreturn]] void fail(const boost::system::error_code& ec, const char* operation)
{
    throw boost::system::system_error(ec, operation);
}
} // namespace

CPuUdpReceiver::CPuUdpReceiver(boost::asio::io_context& io)
    : m_socket(io), m_retryTimer(io), m_slots(kBatch), m_slotSizes(kBatch), m_spill(new char[kBatch * kSpill]),
      m_iovecs(2 * kBatch), m_messages(kBatch), m_slotSize(kFirstSlotSize)
{
    for (int i = 0; i < kBatch; ++i)
    {
        m_iovecs[2 * i + 1] = {m_spill.get() + static_cast<std::size_t>(i) * kSpill, kSpill};
        m_messages[i].msg_hdr.msg_iov = &m_iovecs[2 * i];
        m_messages[i].msg_hdr.msg_iovlen = 2;
        refillSlot(i);
    }
}

// Allocates before it lets go of the old buffer, so a failed allocation leaves the slot whole.
std::unique_ptr<char[]> CPuUdpReceiver::refillSlot(int i)
{
    std::unique_ptr<char[]> fresh(new char[static_cast<std::size_t>(m_slotSize)]);
    m_iovecs[2 * i] = {fresh.get(), static_cast<std::size_t>(m_slotSize)};
    m_slotSizes[i] = m_slotSize;
    m_slots[i].swap(fresh);
    return fresh;
}

CDgmBytes CPuUdpReceiver::takeDatagram(int i, int len)
{
    const int slot = m_slotSizes[i];
    if (len <= slot && 2 * len >= slot)
    {
        ++m_uncopied;
        return CDgmBytes(refillSlot(i), len);
    }
    std::unique_ptr<char[]> bytes(new char[len > 0 ? len : 1]);
    const std::size_t head = static_cast<std::size_t>(std::min(len, slot));
    std::memcpy(bytes.get(), m_slots[i].get(), head);
    if (len > slot)
        std::memcpy(bytes.get() + head, m_iovecs[2 * i + 1].iov_base, static_cast<std::size_t>(len - slot));
    if (slot != m_slotSize)
        refillSlot(i); // sized for what comes now, so that the next datagram of that size travels
    return CDgmBytes(std::move(bytes), len);
}

void CPuUdpReceiver::report(const std::string& text) const
{
    if (m_logCallback)
        m_logCallback(text);
}

void CPuUdpReceiver::open(int port, const std::string& address)
{
    const boost::asio::ip::address group = boost::asio::ip::make_address(address);
    if (port < 0 || port > 65535)
        fail(make_error_code(boost::system::errc::invalid_argument), "bind");
    const udp::endpoint listen(boost::asio::ip::address_v4::any(), static_cast<unsigned short>(port));
    std::lock_guard<std::mutex> lock(m_mutex);
    boost::system::error_code ec;
    m_socket.open(listen.protocol(), ec);
    if (ec)
        fail(ec, "open");
    try
    {
        const ua::pusockudp::StatusReport status = [this](const std::string& text) { report(text); };
        ua::pusockudp::bindForReceive(m_socket, listen, status);
        setReceiveBuffer();
        ua::pusockudp::joinMulticastGroup(m_socket, group, status);
        m_socket.non_blocking(true, ec);
        if (ec)
            fail(ec, "set_option");
    }
    catch (...)
    {
        m_socket.close(ec);
        throw;
    }
    report("UDP receive starting");
    waitReadable();
}

void CPuUdpReceiver::setReceiveBuffer()
{
    report("Set buffer size to " + std::to_string(kBuffer));
    const int fd = m_socket.native_handle();
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kBuffer, sizeof kBuffer) != 0)
        fail(boost::system::error_code(errno, boost::system::system_category()), "set_option");
    socklen_t len = sizeof m_granted;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &m_granted, &len);
    if (m_granted < kBuffer && ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kBuffer, sizeof kBuffer) == 0)
        ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &m_granted, &len); // privileged: beyond rmem_max
}

void CPuUdpReceiver::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    boost::system::error_code ignored;
    m_retryTimer.cancel();
    m_socket.close(ignored);
}

unsigned short CPuUdpReceiver::localPort() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    boost::system::error_code ec;
    const udp::endpoint local = m_socket.is_open() ? m_socket.local_endpoint(ec) : udp::endpoint();
    return ec ? 0 : local.port();
}

// Caller holds m_mutex (or is open()).
void CPuUdpReceiver::waitReadable()
{
    if (!m_socket.is_open())
        return;
    m_socket.async_wait(udp::socket::wait_read,
                        [self = shared_from_this()](const boost::system::error_code& ec)
                        {
                            if (ec == boost::asio::error::operation_aborted)
                            {
                                self->report(ec.message());
                                return;
                            }
                            self->drain();
                        });
}

// Reads until the socket is empty, a turn at a time; an edge-triggered wait never strands data.
// A short batch reads on at once, as more has usually arrived meanwhile.
void CPuUdpReceiver::drain()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int turn = 0; turn < kBatchesPerTurn; ++turn)
    {
        int got = -1;
        try
        {
            got = receiveBatch();
        }
        catch (const std::exception& e)
        {
            report(std::string("CPuUdpReceiver::drain Standard exception: ") + e.what());
        }
        if (got < 0)
        {
            retryLater();
            return;
        }
        if (got == 0)
        {
            waitReadable(); // each wait costs the reactor a re-arm: only once the socket is empty
            return;
        }
    }
    boost::asio::post(m_socket.get_executor(), [self = shared_from_this()] { self->drain(); });
}

int CPuUdpReceiver::receiveBatch()
{
    if (!m_socket.is_open())
        return 0;
    int got;
    do
        got = ::recvmmsg(m_socket.native_handle(), m_messages.data(), kBatch, MSG_DONTWAIT, nullptr);
    while (got < 0 && errno == EINTR);
    if (got < 0)
    {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        report(boost::system::error_code(errno, boost::system::system_category()).message());
        return -1;
    }
    int largest = 0;
    for (int i = 0; i < got; ++i)
        largest = std::max(largest, static_cast<int>(m_messages[i].msg_len));
    // A batch at least half full sets the size of new slot buffers; a shorter one (a slow stream)
    // only grows it.
    m_slotSize = std::max(got >= kBatch / 2 ? largest : std::max(largest, m_slotSize), kLeastSlotSize);
    for (int i = 0; i < got; ++i)
    {
        CDgmBytes dgm = takeDatagram(i, static_cast<int>(m_messages[i].msg_len));
        if (m_dataCallback)
            m_dataCallback(std::move(dgm));
    }
    return got;
}

// A lasting receive error must not spin the I/O thread.
void CPuUdpReceiver::retryLater()
{
    if (!m_socket.is_open())
        return;
    m_retryTimer.expires_after(kRetryDelay);
    m_retryTimer.async_wait(
        [self = shared_from_this()](const boost::system::error_code& ec)
        {
            if (ec)
                return;
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->waitReadable();
        });
}
