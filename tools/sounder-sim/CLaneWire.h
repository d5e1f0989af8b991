#pragma once

#include "CWire.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Several sending threads, each with a wire of its own. A datagram's lane follows its type
// ("#MRZ" 0, "#MWC" 1, the rest 2, modulo the number of lanes), so each type, and each
// partition set, stays in order on one thread; across types the order may differ from the
// generator's. send() copies the bytes; flush() hands the lane's batch to its thread.
class CLaneWire : public CWire
{
public:
    using WireFactory = std::function<std::unique_ptr<CWire>()>;

    CLaneWire(int lanes, const WireFactory& makeWire);
    ~CLaneWire() override;

    void send(int channel, const std::string& dgm) override;
    void flush() override;
    // Lets every lane send what it was given, ends the threads and totals their counters.
    void finish() override;

private:
    struct tagBatch
    {
        std::vector<std::string> dgms;
        std::vector<int> channels;
        std::size_t used = 0;
        std::size_t bytes = 0; // of the used datagrams
    };

    // One sending thread. The generator fills `current`; `mutex` guards the queues.
    struct tagLane
    {
        std::unique_ptr<CWire> wire;
        tagBatch current;
        std::mutex mutex; // guards full, spare, done
        std::condition_variable changed;
        std::deque<tagBatch> full;
        std::deque<tagBatch> spare;
        bool done = false;
        std::thread thread;
    };

    static constexpr std::size_t MAX_BATCHES_QUEUED = 64;
    static constexpr std::size_t BATCH_BYTES = 256 * 1024;

    static int laneOfType(const std::string& dgm);
    void handOver(tagLane& lane);
    static void sendLoop(tagLane& lane);

    std::vector<std::unique_ptr<tagLane>> m_lanes;
    bool m_finished = false;
};
