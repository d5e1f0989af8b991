#include "makeXYZ_RT/CUdpSendQueue.h"

#include "makeXYZ_RT/DistributorLogger.h"
#include "platform/ThreadName.h"

#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <string>

CUdpSendQueue::CUdpSendQueue(std::size_t limitBytes) : m_limitBytes(limitBytes), m_thread([this] { run(); })
{
}

CUdpSendQueue::~CUdpSendQueue()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

QByteArray CUdpSendQueue::ownedBytes(const QByteArray& bytes)
{
    // A view (fromRawData) has no allocation of its own: its capacity is 0.
    return bytes.capacity() > 0 ? bytes : QByteArray(bytes.constData(), bytes.size());
}

qint64 CUdpSendQueue::post(CUdpDestination& to, const QByteArray& bytes)
{
    QByteArray shared = bytes;
    return postShared(to, shared);
}

qint64 CUdpSendQueue::postShared(CUdpDestination& to, QByteArray& bytes)
{
    const qint64 size = bytes.size();
    const std::size_t length = static_cast<std::size_t>(size);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queuedBytes + length > m_limitBytes)
        {
            m_dropped.fetch_add(1);
            return -1;
        }
        bytes = ownedBytes(bytes); // a refused datagram is never copied
        m_items.push_back({&to, bytes});
        m_queuedBytes += length;
        if (m_items.size() > 1)
            return size; // the sender is awake: it takes the whole queue before it waits again
    }
    m_wake.notify_one();
    return size;
}

void CUdpSendQueue::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queuedBytes == 0; });
}

void CUdpSendQueue::run()
{
    platform::nameThisThread("dist-sender");
    std::deque<tagItem> batch;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop || !m_items.empty(); });
        batch.swap(m_items);
        const bool stop = m_stop;
        lock.unlock();
        std::size_t sent = 0;
        for (const tagItem& item : batch)
            sent += static_cast<std::size_t>(item.bytes.size());
        sendAll(batch);
        reportDrops();
        lock.lock();
        m_queuedBytes -= sent;
        m_idle.notify_all();
        if (stop && m_items.empty())
            return;
    }
}

// Each destination's datagrams go in their order, in as few calls as they can; the order across
// destinations (separate peers) is not kept.
void CUdpSendQueue::sendAll(std::deque<tagItem>& items)
{
    for (tagGroup& group : m_groups)
        group.datagrams.clear();
    for (const tagItem& item : items)
    {
        auto group = std::find_if(m_groups.begin(), m_groups.end(), [&](const tagGroup& g) { return g.to == item.to; });
        if (group == m_groups.end())
            group = m_groups.insert(m_groups.end(), tagGroup{item.to, {}});
        group->datagrams.push_back(&item.bytes);
    }
    for (const tagGroup& group : m_groups)
    {
        std::size_t done = 0;
        while (done < group.datagrams.size())
        {
            done += group.to->sendMany(group.datagrams.data() + done, group.datagrams.size() - done);
            if (done < group.datagrams.size())
            {
                if (group.to->reportsFailures())
                    reportFailure(*group.datagrams[done]);
                ++done;
            }
        }
    }
    items.clear();
}

void CUdpSendQueue::reportFailure(const QByteArray& bytes)
{
    const int size = bytes.size();
    LOG4CPLUS_WARN(distributorLogger(), "Error sending datagram: "
                                            << CUdpDestination::error()
                                            << " type:" << std::string(bytes.constData() + 4, size >= 8 ? 4 : 0)
                                            << " Size to send: " << size);
}

void CUdpSendQueue::reportDrops()
{
    const std::uint64_t dropped = m_dropped.load();
    const auto now = std::chrono::steady_clock::now();
    if (dropped == m_droppedReported || now - m_lastReport < std::chrono::seconds(1))
        return;
    LOG4CPLUS_WARN(distributorLogger(), "Distribution sends behind (limit " << m_limitBytes << " bytes): " << dropped
                                                                            << " datagrams not forwarded");
    m_droppedReported = dropped;
    m_lastReport = now;
}
