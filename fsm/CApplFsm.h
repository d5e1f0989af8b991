#pragma once

#include "fsm/CFsm.h"
#include "fsm/CFsmInput.h"
#include "fsm/CFsmTimeSignal.h"
#include "fsm/CFsmTimer.h"
#include "fsm/CORVSignal.h"
#include "fsm/FsmTypes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The table-driven state-machine engine. APPL derives from CApplFsm<APPL, SIG>,
// supplies one transition table per state and implements the jobs they name.
// A dispatcher thread runs one transition per signal, all jobs one at a time;
// a timer thread turns expired timers into signals.
//
// The application's destructor must call stopFsm() before its own members go:
// the engine's destructor stops the threads too, but by then a running job
// would see a half-destroyed application.
template <class APPL, class SIG> class CApplFsm : public CFsm
{
public:
    using Transition = tagFsmTransition<APPL, SIG>;
    using State = tagFsmState<APPL, SIG>;

    // Stop waits this long for the threads before it gives them up.
    static constexpr std::chrono::seconds STOP_TIMEOUT{10};

    explicit CApplFsm(LogTrace* trace = nullptr)
        : m_pInput(new CFsmInput(*this)), m_pTimer(new CFsmTimer(*m_pInput))
    {
        setTrace(trace, 0);
    }
    CApplFsm(const char* name, const State* states, int stateCount, int initialState,
             const tagSignalName* signalNames, LogTrace* trace, std::uint8_t traceMask)
        : CFsm(name, signalNames, trace, traceMask), m_pInput(new CFsmInput(*this)),
          m_pTimer(new CFsmTimer(*m_pInput))
    {
        setStateList(states, stateCount);
        m_iState = initialState;
    }
    ~CApplFsm() override
    {
        stopFsm();
        // Only left joinable when the machine is deleted from one of its own threads.
        for (std::thread* thread : {&m_timerThread, &m_dispatcherThread})
            if (thread->joinable())
                thread->detach();
    }

    // The tables must outlive the machine. Set before startFsm.
    void setStateList(const State* states, int stateCount)
    {
        m_pStateList = states;
        m_iStateCount = stateCount;
    }
    void setState(int state) { m_iState = state; }

    int putInput(CFsmSignal*& signal, bool atBack) override { return m_pInput->putExternal(signal, atBack); }
    // Runs once on the thread that calls startFsm, before the machine's threads start.
    virtual void InitJob() {}

    // Appends to the internal queue without a wake-up; takes ownership.
    void putInternalInput(CFsmSignal* signal) { m_pInput->putInternal(signal); }

    // Job: defers the signal until the next state change.
    void Save(SIG*& signal)
    {
        traceJob("Save");
        m_pInput->save(signal);
        signal = nullptr;
    }

    // Runs InitJob, starts the timer and dispatcher threads and posts a wake-up.
    // The priority is accepted for the callers' sake; the threads run at the
    // default priority. Returns -1 when already started or a thread cannot start.
    int startFsm(std::uint8_t priority);
    // Stops both threads (waiting up to STOP_TIMEOUT) and frees every queued
    // signal and running timer. Idempotent. From a job it only requests the
    // stop; the next call from another thread (at the latest the destructor)
    // finishes it.
    void stopFsm();

    // One-shot timer; takes over `data` (new char[]).
    void startTimer(int eventId, int delayMs, void* data, int dataLen)
    {
        addTimer(new CFsmTimeSignal(_TIMEOUT, eventId, delayMs, data, dataLen), false);
    }
    void startTimer(int eventId, int delayMs, std::unique_ptr<char[]> data, int dataLen)
    {
        addTimer(new CFsmTimeSignal(_TIMEOUT, eventId, delayMs, std::move(data), dataLen), false);
    }
    // Timer without data that fires every `periodMs` until stopped.
    void startRepeatingTimer(int eventId, int periodMs)
    {
        addTimer(new CFsmTimeSignal(_TIMEOUT, eventId, periodMs, nullptr, 0), true);
    }
    // Stops every timer of `eventId` and drops its signals still in the internal queue.
    void stopTimer(int eventId)
    {
        const CFsmTimeSignal probe(_TIMEOUT, eventId, 0, nullptr, 0);
        traceTimer(&probe, false, "%s", "");
        m_pTimer->removeTimers(eventId);
    }

protected:
    // One transition; returns whether the state changed.
    bool fsmStep(SIG*& signal);

    SIG** m_ppCurrentSignal = nullptr; // the signal being dispatched, on the dispatcher thread
    const State* m_pStateList = nullptr;
    int m_iStateCount = 0;
    std::unique_ptr<CFsmInput> m_pInput;
    std::unique_ptr<CFsmTimer> m_pTimer;

private:
    void addTimer(CFsmTimeSignal* timer, bool repeating);
    void runDispatcher();
    void runTimers();
    void dispatch(std::unique_ptr<CFsmSignal> raw);
    void runJob(FsmJob<APPL, SIG> job, SIG*& signal, const char* stateName);
    const char* stateName(int state) const;
    bool onEngineThread() const;
    void requestStop();
    void joinThreads();
    void waitUntilSpawned();
    void threadEnded();

    std::thread m_dispatcherThread;
    std::thread m_timerThread;
    std::mutex m_runMutex; // guards m_iRunningThreads, m_bStarted; with m_runCondition
    std::condition_variable m_runCondition;
    std::atomic<bool> m_bCancel{false};
    int m_iRunningThreads = 0;
    bool m_bStarted = false;
};

template <class APPL, class SIG> int CApplFsm<APPL, SIG>::startFsm(std::uint8_t /*priority*/)
{
    {
        std::lock_guard<std::mutex> lock(m_runMutex);
        if (m_bStarted)
            return -1;
        m_bStarted = true;
    }
    try
    {
        InitJob();
    }
    catch (const std::exception& e)
    {
        logException("CApplFsm::startFsm", e.what(), 0, nullptr);
    }
    catch (...)
    {
        logException("CApplFsm::startFsm", nullptr, 0, nullptr);
    }
    try
    {
        std::lock_guard<std::mutex> lock(m_runMutex);
        m_timerThread = std::thread(&CApplFsm::runTimers, this);
        ++m_iRunningThreads;
        m_dispatcherThread = std::thread(&CApplFsm::runDispatcher, this);
        ++m_iRunningThreads;
    }
    catch (const std::exception& e)
    {
        logException("CApplFsm::startFsm", e.what(), 0, nullptr);
        stopFsm();
        return -1;
    }
    CFsmSignal* wakeUp = new CORVSignal(_TIMEHANDL, nullptr, 0);
    return putInput(wakeUp, false);
}

template <class APPL, class SIG> void CApplFsm<APPL, SIG>::stopFsm()
{
    requestStop();
    if (onEngineThread())
        return;
    joinThreads();
    m_pInput->close();
    m_pInput->clear();
    m_pTimer->clear();
}

template <class APPL, class SIG> void CApplFsm<APPL, SIG>::requestStop()
{
    {
        std::lock_guard<std::mutex> lock(m_runMutex);
        m_bCancel = true;
    }
    m_runCondition.notify_all();
    CFsmSignal* wakeUp = new CORVSignal(_TIMEHANDL, nullptr, 0);
    m_pInput->putExternal(wakeUp, false);
}

template <class APPL, class SIG> bool CApplFsm<APPL, SIG>::onEngineThread() const
{
    const std::thread::id self = std::this_thread::get_id();
    return self == m_dispatcherThread.get_id() || self == m_timerThread.get_id();
}

template <class APPL, class SIG> void CApplFsm<APPL, SIG>::joinThreads()
{
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(m_runMutex);
        ended = m_runCondition.wait_for(lock, STOP_TIMEOUT, [this] { return m_iRunningThreads == 0; });
    }
    for (std::thread* thread : {&m_timerThread, &m_dispatcherThread})
    {
        if (!thread->joinable())
            continue;
        if (ended)
            thread->join();
        else
            thread->detach();
    }
    if (!ended)
        logError("CApplFsm::stopFsm the machine's threads did not end within 10 s; left running");
}

// startFsm holds the run mutex until both thread objects are assigned, so a
// thread that passes here can rely on onEngineThread().
template <class APPL, class SIG> void CApplFsm<APPL, SIG>::waitUntilSpawned()
{
    std::lock_guard<std::mutex> lock(m_runMutex);
}

template <class APPL, class SIG> void CApplFsm<APPL, SIG>::threadEnded()
{
    {
        std::lock_guard<std::mutex> lock(m_runMutex);
        --m_iRunningThreads;
    }
    m_runCondition.notify_all();
}

template <class APPL, class SIG> void CApplFsm<APPL, SIG>::addTimer(CFsmTimeSignal* timer, bool repeating)
{
    traceTimer(timer, true, "%s", repeating ? "Repeating.\n" : "");
    timer->m_iPeriodMs = repeating ? timer->m_iRemainingMs : 0;
    m_pTimer->addTimer(timer);
}

template <class APPL, class SIG> void CApplFsm<APPL, SIG>::runTimers()
{
    waitUntilSpawned();
    while (!m_bCancel)
    {
        try
        {
            m_pTimer->countDownPass();
        }
        catch (const std::exception& e)
        {
            logException("CApplFsm::runTimers", e.what(), 0, nullptr);
        }
        std::unique_lock<std::mutex> lock(m_runMutex);
        m_runCondition.wait_for(lock, std::chrono::milliseconds(CFsmTimer::TICK_MS),
                                [this] { return m_bCancel.load(); });
    }
    threadEnded();
}

template <class APPL, class SIG> void CApplFsm<APPL, SIG>::runDispatcher()
{
    waitUntilSpawned();
    while (!m_bCancel)
    {
        while (!m_bCancel)
        {
            std::unique_ptr<CFsmSignal> internal = m_pInput->popInternal();
            if (!internal)
                break;
            dispatch(std::move(internal));
        }
        std::unique_ptr<CFsmSignal> external = m_pInput->takeExternal();
        if (!external)
            break;
        if (external->getSignalId() != _TIMEHANDL)
            dispatch(std::move(external));
    }
    threadEnded();
}

template <class APPL, class SIG> void CApplFsm<APPL, SIG>::dispatch(std::unique_ptr<CFsmSignal> raw)
{
    SIG* signal = dynamic_cast<SIG*>(raw.get());
    if (signal == nullptr)
    {
        logError("CApplFsm::dispatch dropped a signal of another class, id " +
                 std::to_string(raw->getSignalId()));
        return;
    }
    raw.release();
    const bool changed = fsmStep(signal);
    delete signal; // null when the job kept it
    if (changed)
        m_pInput->releaseSaved();
}

template <class APPL, class SIG> bool CApplFsm<APPL, SIG>::fsmStep(SIG*& signal)
{
    m_ppCurrentSignal = &signal;
    const int id = signal->getSignalId();
    const int state = m_iState;
    const char* name = stateName(state);
    const Transition* table = name != nullptr ? m_pStateList[state - 1].pTransitions : nullptr;
    if (table == nullptr)
    {
        logError("CApplFsm::fsmStep no transition table for state " + std::to_string(state) + "; signal " +
                 std::to_string(id) + " dropped");
        m_ppCurrentSignal = nullptr;
        return false;
    }
    const Transition* row = &table[0];
    for (int i = 1; i <= table[0].iSignalId; ++i)
    {
        if (table[i].iSignalId == id)
        {
            row = &table[i];
            break;
        }
    }
    const int next = row->iNextState;
    if (m_pTrace != nullptr)
        traceTransition(id, name, stateName(next), row != &table[0]);
    runJob(row->job, signal, name);
    m_ppCurrentSignal = nullptr;
    if (stateName(next) == nullptr)
    {
        logError("CApplFsm::fsmStep next state " + std::to_string(next) + " of state " + name +
                 " does not exist; state kept");
        return false;
    }
    m_iState = next;
    return next != state;
}

template <class APPL, class SIG>
void CApplFsm<APPL, SIG>::runJob(FsmJob<APPL, SIG> job, SIG*& signal, const char* stateName)
{
    if (job == nullptr)
        return;
    const int id = signal->getSignalId();
    try
    {
        (static_cast<APPL*>(this)->*job)(signal);
    }
    catch (const std::exception& e)
    {
        logException("CApplFsm::fsmStep", e.what(), id, stateName);
    }
    catch (...)
    {
        logException("CApplFsm::fsmStep", nullptr, id, stateName);
    }
}

template <class APPL, class SIG> const char* CApplFsm<APPL, SIG>::stateName(int state) const
{
    if (m_pStateList == nullptr || state < 1 || state > m_iStateCount)
        return nullptr;
    const char* name = m_pStateList[state - 1].szStateName;
    return name != nullptr ? name : "";
}
