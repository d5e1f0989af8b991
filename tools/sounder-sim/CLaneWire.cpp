#include "CLaneWire.h"

#include <cstring>

CLaneWire::CLaneWire(int lanes, const WireFactory& makeWire)
{
    for (int i = 0; i < lanes; ++i)
    {
        auto lane = std::make_unique<tagLane>();
        lane->wire = makeWire();
        m_lanes.push_back(std::move(lane));
    }
    for (auto& lane : m_lanes)
        lane->thread = std::thread(&CLaneWire::sendLoop, std::ref(*lane));
}

CLaneWire::~CLaneWire()
{
    finish();
}

int CLaneWire::laneOfType(const std::string& dgm)
{
    if (dgm.size() < 8)
        return 2;
    if (std::memcmp(dgm.data() + 4, "#MRZ", 4) == 0)
        return 0;
    if (std::memcmp(dgm.data() + 4, "#MWC", 4) == 0)
        return 1;
    return 2;
}

void CLaneWire::send(int channel, const std::string& dgm)
{
    const std::size_t index = static_cast<std::size_t>(laneOfType(dgm)) % m_lanes.size();
    tagBatch& batch = m_lanes[index]->current;
    if (batch.used < batch.dgms.size())
    {
        batch.dgms[batch.used].assign(dgm);
        batch.channels[batch.used] = channel;
    }
    else
    {
        batch.dgms.push_back(dgm);
        batch.channels.push_back(channel);
    }
    ++batch.used;
    batch.bytes += dgm.size();
    if (batch.bytes >= BATCH_BYTES)
        handOver(*m_lanes[index]);
}

void CLaneWire::flush()
{
    for (auto& lane : m_lanes)
        handOver(*lane);
}

void CLaneWire::handOver(tagLane& lane)
{
    if (lane.current.used == 0)
        return;
    {
        std::unique_lock<std::mutex> lock(lane.mutex);
        lane.changed.wait(lock, [&] { return lane.full.size() < MAX_BATCHES_QUEUED; });
        lane.full.push_back(std::move(lane.current));
        lane.current = tagBatch();
        if (!lane.spare.empty())
        {
            lane.current = std::move(lane.spare.front());
            lane.spare.pop_front();
        }
    }
    lane.changed.notify_all();
}

void CLaneWire::sendLoop(tagLane& lane)
{
    std::unique_lock<std::mutex> lock(lane.mutex);
    for (;;)
    {
        lane.changed.wait(lock, [&] { return !lane.full.empty() || lane.done; });
        if (lane.full.empty())
            return;
        tagBatch batch = std::move(lane.full.front());
        lane.full.pop_front();
        lock.unlock();
        lane.changed.notify_all();
        for (std::size_t i = 0; i < batch.used; ++i)
            lane.wire->send(batch.channels[i], batch.dgms[i]);
        lane.wire->flush();
        batch.used = 0;
        batch.bytes = 0;
        lock.lock();
        lane.spare.push_back(std::move(batch));
    }
}

void CLaneWire::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    flush();
    for (auto& lane : m_lanes)
    {
        {
            std::lock_guard<std::mutex> lock(lane->mutex);
            lane->done = true;
        }
        lane->changed.notify_all();
        lane->thread.join();
        m_sentDatagrams += lane->wire->sentDatagrams();
        m_sentBytes += lane->wire->sentBytes();
        m_failedDatagrams += lane->wire->failedDatagrams();
    }
}
