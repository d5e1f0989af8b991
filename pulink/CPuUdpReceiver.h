#pragma once

#include "MessageDefragDemo/CDgmBytes.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The processing-unit link's UDP receiver. It opens like the socket library's receiver (bound on
// 0.0.0.0 and a port, address reuse, a large receive buffer, the multicast group joined on every
// multicast adapter) but reads in batches (recvmmsg) straight into the buffers that travel: each
// message slot reads into an owned buffer sized for the datagrams lately seen (the rest of a
// larger one spills into a scratch area). A datagram that fills most of its slot's buffer leaves
// in it, the slot getting a fresh one; a much shorter or a longer one leaves in a copy of its
// exact size. So a datagram costs one allocation and no user-space copy in a steady stream, and
// never holds more than twice its size. Status texts go to the log callback. Create with
// std::make_shared; handlers run on the I/O context's thread.
class CPuUdpReceiver : public std::enable_shared_from_this<CPuUdpReceiver>
{
public:
    using DataCallback = std::function<void(CDgmBytes)>;
    using LogCallback = std::function<void(const std::string&)>;

    explicit CPuUdpReceiver(boost::asio::io_context& io);
    CPuUdpReceiver(const CPuUdpReceiver&) = delete;
    CPuUdpReceiver& operator=(const CPuUdpReceiver&) = delete;

    // Set both before open().
    void setDataCallback(DataCallback callback) { m_dataCallback = std::move(callback); }
    void setLogCallback(LogCallback callback) { m_logCallback = std::move(callback); }

    // Failures throw boost::system::system_error named by the operation ("open", "set_option",
    // "bind"); an address that is no IP address throws as well.
    void open(int port, const std::string& address);

    // Closes the socket; once it returns, no data callback runs or will run. Any thread.
    void close();

    unsigned short localPort() const;
    // The receive buffer the kernel granted (as it accounts it), 0 when not open.
    int grantedBuffer() const { return m_granted; }
    // Datagrams handed over in their slot's buffer, without a copy (counted on the I/O thread).
    std::uint64_t uncopied() const { return m_uncopied; }

private:
    void report(const std::string& text) const;
    void setReceiveBuffer();
    void waitReadable();
    void drain();
    // Reads and delivers one batch; returns the datagrams read, 0 when none was waiting, -1 on an error.
    int receiveBatch();
    // Moves message i's datagram of `len` bytes out of its slot.
    CDgmBytes takeDatagram(int i, int len);
    // Gives slot i a fresh buffer of the current slot size; returns its old one.
    std::unique_ptr<char[]> refillSlot(int i);
    void retryLater();

    mutable std::mutex m_mutex; // guards the socket against close() from other threads
    boost::asio::ip::udp::socket m_socket;
    boost::asio::steady_timer m_retryTimer;
    // The message slots (I/O thread): slot i reads into m_slots[i] (m_slotSizes[i] bytes), then
    // into its part of m_spill; m_iovecs holds the two parts of each slot.
    std::vector<std::unique_ptr<char[]>> m_slots;
    std::vector<int> m_slotSizes;
    std::unique_ptr<char[]> m_spill;
    std::vector<iovec> m_iovecs;
    std::vector<mmsghdr> m_messages;
    int m_slotSize;               // for new slot buffers, from the datagrams of the last batches
    std::uint64_t m_uncopied = 0;
    DataCallback m_dataCallback;
    LogCallback m_logCallback;
    int m_granted = 0;
};
