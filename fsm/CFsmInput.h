#pragma once

#include "util/CDropReport.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CFsm;
class CFsmSignal;

// The three signal queues of a machine. External: posted by any thread, counted
// by a condition the dispatcher waits on. Internal: jobs' follow-up events and
// fired timers, drained before every external signal, no wake-up. Saved:
// signals deferred by Save until the next state change, within a bound (a state
// may last for hours while commands from outside are deferred).
// Lock order: saved, then internal; (timer list, then internal or external).
// Every queued signal belongs to the queue; destruction frees them.
class CFsmInput
{
public:
    // External queue length above which every append is reported to the trace.
    static constexpr std::size_t EXTERNAL_WARN_SIZE = 10;
    static constexpr std::size_t DEFAULT_SAVE_LIMIT_BYTES = 1u << 20;

    // The bound of the saved list: the bytes its signals may hold (their data and the signal
    // objects), and the ids of which one waiting signal is enough (a repeat adds nothing).
    struct tagSaveBound
    {
        std::size_t limitBytes = DEFAULT_SAVE_LIMIT_BYTES;
        std::vector<int> keptOnce;
    };

    explicit CFsmInput(const CFsm& owner);
    virtual ~CFsmInput();

    CFsmInput(const CFsmInput&) = delete;
    CFsmInput& operator=(const CFsmInput&) = delete;

    // Takes `signal` (and nulls the reference). -1 for a null signal or a closed
    // queue, whose signal is deleted; else 0.
    int putExternal(CFsmSignal*& signal, bool atBack);
    // Appends the signals at the back in their order under one lock, with one wake-up; `batch`
    // is left empty (a closed queue deletes them).
    void putExternalAll(std::vector<CFsmSignal*>& batch);
    // Blocks until an external signal is queued and pops the front one; null once closed and empty.
    std::unique_ptr<CFsmSignal> takeExternal();
    // Signals in the external queue now.
    std::size_t externalCount();

    // Appends at the back of the internal queue; wakes nobody.
    void putInternal(CFsmSignal* signal);
    // The front of the internal queue, or null.
    std::unique_ptr<CFsmSignal> popInternal();
    // Frees every internal signal with a non-zero id equal to `id`.
    void removeInternal(int id);
    // Takes every internal signal that `match` picks out of the queue, in queue order.
    std::vector<std::unique_ptr<CFsmSignal>>
    takeInternal(const std::function<bool(const CFsmSignal&)>& match);

    void setSaveBound(tagSaveBound bound);
    // Defers `signal` until releaseSaved. False when the bound dropped it (deleted, counted and
    // logged at WARN at most once a second).
    bool save(CFsmSignal* signal);
    // Moves every saved signal, in saved order, to the front of the internal queue.
    void releaseSaved();
    // Bytes the saved signals hold.
    std::size_t savedBytes();

    // Refuses further signals and wakes a waiting dispatcher.
    void close();
    // Frees every queued signal.
    void clear();

private:
    // The trace line of an append that finds the external queue longer than EXTERNAL_WARN_SIZE.
    void traceLongQueue(int id, std::size_t size) const;
    // Whether the bound takes `signal` of `bytes` into the saved list; m_savedMutex held.
    bool savedFits(const CFsmSignal& signal, std::size_t bytes) const;
    // The WARN of the signals the bound dropped, when one is due.
    void reportSaveDrops();
    using Queue = std::deque<std::unique_ptr<CFsmSignal>>;

    const CFsm& m_owner;
    std::mutex m_externalMutex; // guards m_lstExternal, m_bClosed, m_externalWaiters
    std::condition_variable m_externalReady;
    std::mutex m_internalMutex; // guards m_lstInternal
    std::mutex m_savedMutex;    // guards m_lstSaved, m_saveBound, m_savedBytes
    Queue m_lstExternal;
    Queue m_lstInternal;
    Queue m_lstSaved;
    tagSaveBound m_saveBound;
    std::size_t m_savedBytes = 0;
    CDropReport m_saveDrops;
    bool m_bClosed = false;
    int m_externalWaiters = 0; // dispatchers asleep in takeExternal: only they need a wake-up
};
