#pragma once

#include "pulink/CPuDatagramHandler.h"
#include "pulink/SocketConf.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CAssembledSlot;
class CFsmBase;
class CFsmSignal;
class CMessageReceive;
class CPuQueue;
class CQueueBudget;
class CPuUdpReceiver;
class CUdpIngest;

namespace ua::pusocktcp
{
class client;
struct tcp_record;
} // namespace ua::pusocktcp

// One receiving socket of the processing-unit link: a UDP (multicast) receiver or a TCP client.
// Its I/O thread only moves each datagram into the hand-over queue; a consumer thread checks
// it and posts it to the state machine or hands a partition to the reassembly engine; a third
// thread posts the datagrams the engine joins.
//
// Driving it: construct (the socket opens and the threads start), setSounderFilter, and stop()
// to end the link; the destructor stops it too, lets the consumer drain the queue to its own
// stop marker and joins both threads. The I/O context must be run by the owner.
class CPUSocketInterf
{
public:
    static constexpr int PROTOCOL_UDP = 1;
    static constexpr int PROTOCOL_TCP = 2; // any protocol other than 1 is TCP
    static constexpr std::chrono::milliseconds ENGINE_WAIT{5000};
    // The least a TCP read takes: reading pauses rather than make smaller reads, each of which
    // costs a system call and a hand-over.
    static constexpr std::size_t TCP_LEAST_READ = 64 * 1024;
    // A read may complete the record the client holds in part: up to the largest record more.
    static constexpr std::size_t TCP_RECORD_ROOM = 0x4FFFF;
    // Queue budget free below which TCP reading pauses.
    static constexpr std::size_t TCP_READ_ROOM = TCP_LEAST_READ + TCP_RECORD_ROOM;
    // TCP reading also pauses once this much waits in the queue budget: a stream faster than the
    // state machine is slowed by flow control there, and the rest of the budget stays for UDP's
    // bursts (which cannot be held back).
    static constexpr std::size_t TCP_BACKLOG = 8 * 1024 * 1024;
    // Signals the consumer posts to the machine at once, at most.
    static constexpr std::size_t POST_BATCH = 64;
    // The consumer wakes at least this often to report the queue drops.
    static constexpr std::chrono::milliseconds DROP_REPORT_INTERVAL{1000};

    // queueNumber 2..5 selects that hand-over queue, any other queue 1. `engine` defaults to the
    // process's reassembly engine. `run` is the link run (CMessageReceive::newRunId) the
    // interface belongs to; 0 gives it a run of its own. Throws when the UDP socket cannot open
    // or bind, or when the TCP address cannot be resolved.
    CPUSocketInterf(CFsmBase* fsm, const ua::common::SocketConf& conf,
                    std::shared_ptr<boost::asio::io_context> io, int protocol, int queueNumber,
                    std::shared_ptr<CMessageReceive> engine = nullptr, std::uint64_t run = 0);
    ~CPUSocketInterf();
    CPUSocketInterf(const CPUSocketInterf&) = delete;
    CPUSocketInterf& operator=(const CPUSocketInterf&) = delete;

    void setSounderFilter(int model, int serial) { m_handler.setSounderFilter(model, serial); }

    // Closes the socket, then queues this interface's stop marker: the consumer ends once it has
    // handled what arrived before. Safe to call more than once and from any thread.
    void stop();

    // The bound UDP port (0 for TCP), e.g. after opening on port 0.
    unsigned short localPort() const;
    // The UDP receive buffer the kernel granted (0 for TCP).
    int grantedBuffer() const;
    int queueNumber() const { return m_queueNumber; }

    // Read gate of the TCP client: the bytes the next read may take so that what it completes
    // fits under the budget and TCP_BACKLOG; 0 while less than TCP_READ_ROOM is free.
    static std::size_t tcpReadRoom(const CQueueBudget& budget);
    // Data callback of the TCP client: queues the records of one read that have the '#' marker,
    // all at once.
    static void handlePUDataTCP(std::vector<ua::pusocktcp::tcp_record>& records, std::vector<CDgmBytes>& marked,
                                CPuQueue& queue);

private:
    void openUdp();
    void openTcp();
    void consumeQueue();
    void handleQueued(CDgmBytes dgm, std::vector<CFsmSignal*>& posts);
    void waitForAssembled();
    // Stops the socket, lets the consumer reach its marker and ends both threads.
    void shutDown();

    int m_protocol;
    int m_queueNumber;
    ua::common::SocketConf m_conf;
    std::shared_ptr<boost::asio::io_context> m_io;
    CPuQueue& m_queue;
    std::shared_ptr<CMessageReceive> m_engine;
    const std::uint64_t m_run;
    CPuDatagramHandler m_handler;
    std::shared_ptr<CPuUdpReceiver> m_udp;
    std::shared_ptr<CUdpIngest> m_udpIngest;
    std::unique_ptr<ua::pusocktcp::client> m_tcp;
    std::shared_ptr<CAssembledSlot> m_assembled;
    const std::uint64_t m_consumerId;
    std::atomic<bool> m_stopped{false};
    std::thread m_consumer;
    std::thread m_assembledPoster;
};
