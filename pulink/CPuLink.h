#pragma once

#include "pulink/PuLinkPlan.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CFsmBase;
class CMessageReceive;

// The processing-unit link: start, stop and restart of the receive thread. Each start is a run
// with a generation of its own. The run's thread (PURecv) opens the run's socket interfaces on
// an I/O context of the run, runs that context on a further thread and waits for the stop request
// meant for its generation. It then ends the I/O thread, so no socket callback runs any more,
// stops each socket interface (its socket is closed before its stop marker is queued), lets the
// consumers drain to their markers, frees the interfaces and ends.
//
// Runs never overlap: a start first stops the running run and waits (bounded) for its thread;
// should that thread still be busy, the new run's thread joins it before opening any socket.
// Thread-safe.
class CPuLink
{
public:
    static constexpr std::chrono::milliseconds RESTART_WAIT{5000};

    // `engine` defaults to the process's reassembly engine.
    explicit CPuLink(CFsmBase* fsm, std::shared_ptr<CMessageReceive> engine = nullptr);
    // Stops the running run and waits for it.
    ~CPuLink();
    CPuLink(const CPuLink&) = delete;
    CPuLink& operator=(const CPuLink&) = delete;

    // Stops the running run (if any), then starts a new one. A configuration whose UDP ports
    // are refused (planPuSockets) starts nothing: false, with the reason in `error`.
    // Throws std::system_error when the thread cannot be created.
    bool start(const tagPuLinkConfig& config, std::string& error);

    // The stop request: ends the run that is running when it is made, also when its thread
    // has not reached its wait yet. A run started afterwards waits for a request of its own.
    void requestStop();

    // The generation of the last run started (0 before the first).
    std::uint64_t generation() const;
    // Waits until the run of `generation` has opened its sockets; the number it could open,
    // or -1 at the deadline.
    int waitOpened(std::uint64_t generation, std::chrono::milliseconds deadline) const;
    // Waits until the run of `generation` has ended; false at the deadline.
    bool waitEnded(std::uint64_t generation, std::chrono::milliseconds deadline) const;

private:
    // A thread joined when let go of: no path drops a running one.
    struct tagJoinOnExit;

    // Asks the running run to stop and waits for it up to RESTART_WAIT; its thread, when it
    // has not ended by then.
    std::shared_ptr<tagJoinOnExit> retireRun();
    void receiveThread(std::uint64_t generation, const std::vector<tagPuSocketPlan>& plan,
                       const tagPuLinkConfig& filter, const std::shared_ptr<tagJoinOnExit>& previous);
    void runOnce(std::uint64_t generation, const std::vector<tagPuSocketPlan>& plan, const tagPuLinkConfig& filter);
    void waitForStop(std::uint64_t generation, int opened);

    CFsmBase* m_fsm;
    std::shared_ptr<CMessageReceive> m_engine;

    std::mutex m_startMutex;    // one start at a time
    mutable std::mutex m_mutex; // guards what follows
    mutable std::condition_variable m_changed;
    std::uint64_t m_generation = 0; // of the last run started
    std::uint64_t m_stopFor = 0;    // runs up to this generation are asked to stop
    std::uint64_t m_openedGen = 0;  // the last run that has opened its sockets
    int m_opened = 0;               // how many sockets that run opened
    std::uint64_t m_endedGen = 0;   // the last run whose thread has finished
    std::thread m_thread;           // the thread of the last run started
};
