#pragma once
// The distributor's UDP sends, made on a thread of their own, each destination's in the order handed over.
// A send to a local peer costs several microseconds (loopback delivers inside sendto); made on
// the dispatcher thread for every datagram it held up the line-file logging, so the logger lost
// datagrams at rates it takes without the distributor. Handing over costs at most one copy.
//
// A failed send is logged (one WARN per datagram) only for a destination that reports failures.
//
// Bounded: past `limitBytes` queued, a datagram is not forwarded and is counted (the line file
// still gets it; the displays are fed best effort), with one WARN a second while the count grows.

#include "makeXYZ_RT/CUdpDestination.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class CUdpSendQueue
{
public:
    static constexpr std::size_t DEFAULT_LIMIT_BYTES = 64u * 1024 * 1024;

    explicit CUdpSendQueue(std::size_t limitBytes = DEFAULT_LIMIT_BYTES);
    // Sends what is queued, then joins the thread.
    ~CUdpSendQueue();
    CUdpSendQueue(const CUdpSendQueue&) = delete;
    CUdpSendQueue& operator=(const CUdpSendQueue&) = delete;

    // Queues the bytes for the destination (which must outlive the queue); the size handed
    // over, or -1 when the queue is full. Bytes the array owns are shared, not copied, so one
    // datagram posted to several destinations is held once; a view (fromRawData) is copied.
    qint64 post(CUdpDestination& to, const QByteArray& bytes);
    // As post(); once queued, `bytes` owns them (a view is copied then, and only then), so posting
    // the same array to a further destination shares them.
    qint64 postShared(CUdpDestination& to, QByteArray& bytes);
    // The bytes as an array that owns them: shared when it already does, copied when
    // it is a view of bytes someone else owns (fromRawData: a signal's datagram, a reused buffer).
    static QByteArray ownedBytes(const QByteArray& bytes);
    // Waits until everything handed over so far is sent (tests).
    void flush();
    std::uint64_t dropped() const { return m_dropped.load(); }

private:
    struct tagItem
    {
        CUdpDestination* to;
        QByteArray bytes;
    };

    // The datagrams of one batch for one destination (sender thread).
    struct tagGroup
    {
        CUdpDestination* to;
        std::vector<const QByteArray*> datagrams;
    };

    void run();
    void sendAll(std::deque<tagItem>& items);
    static void reportFailure(const QByteArray& bytes);
    void reportDrops();

    const std::size_t m_limitBytes;
    std::mutex m_mutex;              // guards the members up to m_stop
    std::condition_variable m_wake;  // items queued or stop
    std::condition_variable m_idle;  // a batch was sent
    std::deque<tagItem> m_items;
    std::size_t m_queuedBytes = 0;   // queued or being sent
    bool m_stop = false;
    std::atomic<std::uint64_t> m_dropped{0};
    std::uint64_t m_droppedReported = 0;                  // sender thread only
    std::chrono::steady_clock::time_point m_lastReport{}; // sender thread only
    std::vector<tagGroup> m_groups;                       // sender thread only
    std::thread m_thread;
};
