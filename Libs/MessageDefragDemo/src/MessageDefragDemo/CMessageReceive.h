#pragma once

#include "MessageDefragDemo/CAssembledSlot.h"
#include "MessageDefragDemo/CDgmBytes.h"
#include "MessageDefragDemo/CFragmentAssembler.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The reassembly engine: one per process. Producers push partitions; the worker thread keys
// and joins them (CFragmentAssembler) and hands each joined datagram to the one registered
// consumer. A joined datagram belongs to the link run whose partitions made it: it goes to the
// consumer of that run registered last, and is dropped with a log line once that run has no
// consumer left; a later run never gets it. Run 0 stands for "any run": such a datagram goes to
// the consumer registered last and waits for one when there is none.
// m_inputMutex guards the input list, the sequence numbers, the waiting flag and the stop flag;
// m_consumerMutex guards the consumers. The assembler belongs to the worker thread alone.
// Input bytes are held in the process's queue budget until the worker takes them.
class CMessageReceive
{
public:
    // The process's engine, created on first use with the mode of DO_MWC_RECONSTRUCT.
    static std::shared_ptr<CMessageReceive> instance();
    // DO_MWC_RECONSTRUCT as a number: absent 0; a value that is no decimal integer counts as 0.
    static int reconstructModeFromEnv();

    // Logs the banner and starts the worker. Clocks as for CFragmentAssembler.
    explicit CMessageReceive(int reconstructMode, CFragmentAssembler::Clock steadyMs = {},
                             CFragmentAssembler::Clock wallMs = {});
    // Lets the worker finish the input list, then joins it; joined datagrams no consumer takes are freed.
    ~CMessageReceive();
    CMessageReceive(const CMessageReceive&) = delete;
    CMessageReceive& operator=(const CMessageReceive&) = delete;

    // A new link run id, unique in the process (never 0).
    static std::uint64_t newRunId();

    // Takes the partition of link run `run` over (an empty one is dropped) and wakes the worker
    // when it sleeps.
    void push(CDgmBytes partition, bool atFront = false, std::uint64_t run = 0);
    // Waits (up to `deadline`) until every partition pushed before the call is joined and its
    // datagram delivered or dropped; false at the deadline.
    bool waitProcessed(std::chrono::milliseconds deadline);

    // Makes `slot` the consumer of every joined datagram of `run`, in place of the earlier ones.
    void registerConsumer(std::shared_ptr<CAssembledSlot> slot, std::uint64_t run = 0);
    // Removes `slot`; the consumer registered before it takes over, and with none left the engine
    // holds its joined datagram until one registers.
    void unregisterConsumer(const std::shared_ptr<CAssembledSlot>& slot);

private:
    void logBanner(int reconstructMode);
    struct tagInput
    {
        CDgmBytes partition;
        std::uint64_t run;
    };
    using Consumer = std::pair<std::shared_ptr<CAssembledSlot>, std::uint64_t>; // slot, run

    void workerThread();
    void process(std::deque<tagInput>& batch);
    void deliver(CDgmBytes dgm, std::uint64_t run);
    std::shared_ptr<CAssembledSlot> waitForConsumer();
    std::shared_ptr<CAssembledSlot> consumerOfRun(std::uint64_t run);
    bool stopping();

    std::mutex m_inputMutex;
    std::condition_variable m_inputReady;
    std::condition_variable m_processed;
    std::deque<tagInput> m_input;
    std::uint64_t m_pushedSeq = 0; // partitions pushed so far
    std::uint64_t m_doneSeq = 0;   // of those, processed and delivered
    bool m_workerWaiting = false;  // the worker sleeps: a push must wake it
    bool m_stop = false;

    std::mutex m_consumerMutex;
    std::condition_variable m_consumerChanged;
    std::vector<Consumer> m_consumers; // the last one of a run is its consumer

    CFragmentAssembler m_assembler;
    std::thread m_worker;
};
