#pragma once

#include "fsm/CFsm.h"
#include "fsm/CFsmInput.h"
#include "fsm/CFsmTimeSignal.h"
#include "fsm/CFsmTimer.h"
#include "fsm/CORVSignal.h"
#include "fsm/FsmTypes.h"
#include "platform/ThreadName.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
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
//
// What the threads reach besides the machine (the queues, the timers and the
// run state) is shared with them: a thread that the bounded stop gives up on
// keeps it alive, and once the machine is gone that thread touches nothing of
// the machine after its job returns.
template <class APPL, class SIG> class CApplFsm : public CFsm
{
public:
    using Transition = tagFsmTransition<APPL, SIG>;
    using State = tagFsmState<APPL, SIG>;

    // Stop waits this long for the threads before it gives them up.
    static constexpr std::chrono::seconds STOP_TIMEOUT{10};

    explicit CApplFsm(LogTrace* trace = nullptr)
        : m_pInput(std::make_shared<CFsmInput>(*this)), m_pTimer(std::make_shared<CFsmTimer>(*m_pInput)),
          m_run(std::make_shared<tagRun>(m_pInput, m_pTimer))
    {
        setTrace(trace, 0);
    }
    CApplFsm(const char* name, const State* states, int stateCount, int initialState,
             const tagSignalName* signalNames, LogTrace* trace, std::uint8_t traceMask)
        : CFsm(name, signalNames, trace, traceMask), m_pInput(std::make_shared<CFsmInput>(*this)),
          m_pTimer(std::make_shared<CFsmTimer>(*m_pInput)),
          m_run(std::make_shared<tagRun>(m_pInput, m_pTimer))
    {
        setStateList(states, stateCount);
        m_iState = initialState;
    }
    ~CApplFsm() override
    {
        stopFsm();
        // Only left joinable when the machine is deleted from one of its own threads: that
        // thread is inside a job and must not come back to the machine.
        bool leftRunning = false;
        for (std::thread* thread : {&m_timerThread, &m_dispatcherThread})
        {
            if (thread->joinable())
            {
                thread->detach();
                leftRunning = true;
            }
        }
        if (leftRunning)
            abandon();
    }

    // The tables must outlive the machine. Set before startFsm.
    void setStateList(const State* states, int stateCount)
    {
        m_pStateList = states;
        m_iStateCount = stateCount;
    }
    void setState(int state) { m_iState = state; }

    int putInput(CFsmSignal*& signal, bool atBack) override { return m_pInput->putExternal(signal, atBack); }
    void putInputsAtBack(std::vector<CFsmSignal*>& batch) override { m_pInput->putExternalAll(batch); }
    // Runs once on the thread that calls startFsm, before the machine's threads start.
    virtual void InitJob() {}

    // Appends to the internal queue without a wake-up; takes ownership.
    void putInternalInput(CFsmSignal* signal) { m_pInput->putInternal(signal); }
    // Takes the internal signals that `match` picks out of the queue, in queue order.
    std::vector<std::unique_ptr<CFsmSignal>>
    takeInternalInputs(const std::function<bool(const CFsmSignal&)>& match)
    {
        return m_pInput->takeInternal(match);
    }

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

    // Whether a stop gave up on the machine's threads: a job may still run on them, and
    // what it reaches must not be freed.
    bool threadsLeftRunning() const
    {
        std::lock_guard<std::mutex> lock(m_run->mutex);
        return m_run->abandoned;
    }

    // Signals waiting in the external queue (any thread).
    std::size_t queuedExternal() const { return m_pInput->externalCount(); }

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
    bool fsmStep(SIG*& signal) { return step(signal, nullptr) == EStep::Changed; }

    SIG** m_ppCurrentSignal = nullptr; // the signal being dispatched, on the dispatcher thread
    const State* m_pStateList = nullptr;
    int m_iStateCount = 0;
    // Shared with the machine's threads (see tagRun).
    std::shared_ptr<CFsmInput> m_pInput;
    std::shared_ptr<CFsmTimer> m_pTimer;

private:
    // The run state of the machine's threads. Each thread holds it, with the queues and
    // timers, for as long as it runs. The threads hold `mutex` whenever they touch the
    // machine outside a job, so a stop that sets `abandoned` under it knows that no thread
    // is inside the machine, and none will enter it again.
    struct tagRun
    {
        tagRun(std::shared_ptr<CFsmInput> in, std::shared_ptr<CFsmTimer> timers)
            : input(std::move(in)), timer(std::move(timers))
        {
        }
        std::mutex mutex; // guards runningThreads, started, abandoned; with condition
        std::condition_variable condition;
        std::atomic<bool> cancel{false};
        int runningThreads = 0;
        bool started = false;
        bool abandoned = false; // the machine is gone or going: its threads only end
        const std::shared_ptr<CFsmInput> input;
        const std::shared_ptr<CFsmTimer> timer;
    };

    enum class EStep
    {
        Kept,      // the state stayed
        Changed,   // the state changed
        Abandoned, // the machine was given up while the job ran: nothing of it may be touched
    };

    void addTimer(CFsmTimeSignal* timer, bool repeating);
    void runDispatcher(std::shared_ptr<tagRun> run);
    void runTimers(std::shared_ptr<tagRun> run);
    // `lock` holds run.mutex; it is let go while the job runs.
    bool dispatch(std::unique_ptr<CFsmSignal> raw, std::unique_lock<std::mutex>& lock, const tagRun& run);
    // With `lock` (the dispatcher's hold on the run mutex), the job runs without it.
    EStep step(SIG*& signal, std::unique_lock<std::mutex>* lock);
    const char* stateName(int state) const;
    bool onEngineThread() const;
    void requestStop();
    void joinThreads();
    void abandon();
    static void waitUntilSpawned(tagRun& run);
    static void threadEnded(tagRun& run, std::unique_lock<std::mutex>& lock);

    std::thread m_dispatcherThread;
    std::thread m_timerThread;
    const std::shared_ptr<tagRun> m_run;
};

template <class APPL, class SIG> int CApplFsm<APPL, SIG>::startFsm(std::uint8_t /*priority*/)
{
    {
        std::lock_guard<std::mutex> lock(m_run->mutex);
        if (m_run->started)
            return -1;
        m_run->started = true;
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
        std::lock_guard<std::mutex> lock(m_run->mutex);
        m_timerThread = std::thread(&CApplFsm::runTimers, this, m_run);
        ++m_run->runningThreads;
        m_dispatcherThread = std::thread(&CApplFsm::runDispatcher, this, m_run);
        ++m_run->runningThreads;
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
        std::lock_guard<std::mutex> lock(m_run->mutex);
        m_run->cancel = true;
    }
    m_run->condition.notify_all();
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
    // Joined or given up on already: a second stop does not wait again.
    if (!m_timerThread.joinable() && !m_dispatcherThread.joinable())
        return;
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(m_run->mutex);
        ended = m_run->condition.wait_for(lock, STOP_TIMEOUT, [this] { return m_run->runningThreads == 0; });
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
    if (ended)
        return;
    abandon();
    logError("CApplFsm::stopFsm the machine's threads did not end within 10 s; left running, with their "
             "queues and timers kept until they end");
}

// Taking the run mutex waits until no thread is inside the machine outside a job.
template <class APPL, class SIG> void CApplFsm<APPL, SIG>::abandon()
{
    std::lock_guard<std::mutex> lock(m_run->mutex);
    m_run->cancel = true;
    m_run->abandoned = true;
}

// startFsm holds the run mutex until both thread objects are assigned, so a
// thread that passes here can rely on onEngineThread().
template <class APPL, class SIG> void CApplFsm<APPL, SIG>::waitUntilSpawned(tagRun& run)
{
    std::lock_guard<std::mutex> lock(run.mutex);
}

template <class APPL, class SIG>
void CApplFsm<APPL, SIG>::threadEnded(tagRun& run, std::unique_lock<std::mutex>& lock)
{
    --run.runningThreads;
    lock.unlock();
    run.condition.notify_all();
}

template <class APPL, class SIG> void CApplFsm<APPL, SIG>::addTimer(CFsmTimeSignal* timer, bool repeating)
{
    traceTimer(timer, true, "%s", repeating ? "Repeating.\n" : "");
    timer->m_iPeriodMs = repeating ? timer->m_iRemainingMs : 0;
    m_pTimer->addTimer(timer);
}

// The pass (which may write a trace line) runs under the run mutex: it touches the machine.
template <class APPL, class SIG> void CApplFsm<APPL, SIG>::runTimers(std::shared_ptr<tagRun> run)
{
    platform::nameThisThread("fsm-timers");
    waitUntilSpawned(*run);
    std::unique_lock<std::mutex> lock(run->mutex);
    while (!run->cancel)
    {
        try
        {
            run->timer->countDownPass();
        }
        catch (const std::exception& e)
        {
            logException("CApplFsm::runTimers", e.what(), 0, nullptr);
        }
        run->condition.wait_for(lock, std::chrono::milliseconds(CFsmTimer::TICK_MS),
                                [&run] { return run->cancel.load(); });
    }
    threadEnded(*run, lock);
}

// Holds the run mutex except while it waits for a signal and while a job runs.
template <class APPL, class SIG> void CApplFsm<APPL, SIG>::runDispatcher(std::shared_ptr<tagRun> run)
{
    platform::nameThisThread("fsm-dispatch");
    waitUntilSpawned(*run);
    std::unique_lock<std::mutex> lock(run->mutex);
    while (!run->cancel)
    {
        std::unique_ptr<CFsmSignal> next = run->input->popInternal();
        if (!next)
        {
            lock.unlock();
            next = run->input->takeExternal();
            lock.lock();
            if (!next || run->cancel)
                break;
            if (next->getSignalId() == _TIMEHANDL)
                continue;
        }
        if (!dispatch(std::move(next), lock, *run))
            break;
    }
    threadEnded(*run, lock);
}

template <class APPL, class SIG>
bool CApplFsm<APPL, SIG>::dispatch(std::unique_ptr<CFsmSignal> raw, std::unique_lock<std::mutex>& lock,
                                   const tagRun& run)
{
    SIG* signal = dynamic_cast<SIG*>(raw.get());
    if (signal == nullptr)
    {
        logError("CApplFsm::dispatch dropped a signal of another class, id " +
                 std::to_string(raw->getSignalId()));
        return true;
    }
    raw.release();
    const EStep result = step(signal, &lock);
    delete signal; // null when the job kept it
    if (result == EStep::Abandoned)
        return false;
    if (result == EStep::Changed)
        run.input->releaseSaved();
    return true;
}

template <class APPL, class SIG>
typename CApplFsm<APPL, SIG>::EStep CApplFsm<APPL, SIG>::step(SIG*& signal,
                                                              std::unique_lock<std::mutex>* lock)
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
        return EStep::Kept;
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
    // The run state outlives the machine: after the job only it may be read until the
    // machine is known to be there still.
    const std::shared_ptr<tagRun> run = m_run;
    std::string failure; // what() of a standard exception of the job
    bool failed = false;
    bool standard = false;
    if (lock != nullptr)
        lock->unlock();
    try
    {
        if (row->job != nullptr)
            (static_cast<APPL*>(this)->*(row->job))(signal);
    }
    catch (const std::exception& e)
    {
        failed = standard = true;
        failure = e.what();
    }
    catch (...)
    {
        failed = true;
    }
    if (lock != nullptr)
    {
        lock->lock();
        if (run->abandoned)
            return EStep::Abandoned;
    }
    if (failed)
        logException("CApplFsm::fsmStep", standard ? failure.c_str() : nullptr, id, name);
    m_ppCurrentSignal = nullptr;
    if (stateName(next) == nullptr)
    {
        logError("CApplFsm::fsmStep next state " + std::to_string(next) + " of state " + name +
                 " does not exist; state kept");
        return EStep::Kept;
    }
    m_iState = next;
    return next != state ? EStep::Changed : EStep::Kept;
}

template <class APPL, class SIG> const char* CApplFsm<APPL, SIG>::stateName(int state) const
{
    if (m_pStateList == nullptr || state < 1 || state > m_iStateCount)
        return nullptr;
    const char* name = m_pStateList[state - 1].szStateName;
    return name != nullptr ? name : "";
}
