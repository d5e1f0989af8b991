#pragma once

#include "MessageDefragDemo/CAssembledSlot.h"
#include "MessageDefragDemo/CDgmBytes.h"
#include "MessageDefragDemo/CFragmentAssembler.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The reassembly engine: one per process. Producers push partitions; the worker thread keys
// and joins them (CFragmentAssembler) and hands each joined datagram to the one registered
// consumer. m_inputMutex guards the input list and the stop flag; m_consumerMutex guards the
// consumer. The assembler belongs to the worker thread alone.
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

    // Takes the partition over (an empty one is dropped) and wakes the worker.
    void push(CDgmBytes partition, bool atFront = false);

    // Makes `slot` the consumer of every joined datagram, in place of the earlier ones.
    void registerConsumer(std::shared_ptr<CAssembledSlot> slot);
    // Removes `slot`; the consumer registered before it takes over, and with none left the engine
    // holds its joined datagram until one registers.
    void unregisterConsumer(const std::shared_ptr<CAssembledSlot>& slot);

private:
    void logBanner(int reconstructMode);
    void workerThread();
    void deliver(CDgmBytes dgm);
    std::shared_ptr<CAssembledSlot> waitForConsumer();
    bool stopping();

    std::mutex m_inputMutex;
    std::condition_variable m_inputReady;
    std::deque<CDgmBytes> m_input;
    bool m_stop = false;

    std::mutex m_consumerMutex;
    std::condition_variable m_consumerChanged;
    std::vector<std::shared_ptr<CAssembledSlot>> m_consumers; // the last one is the consumer

    CFragmentAssembler m_assembler;
    std::thread m_worker;
};
