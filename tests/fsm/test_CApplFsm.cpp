#include "fsm/CApplFsm.h"
#include "tests/fsm/FsmTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using qrxtest::waitFor;

enum TestSignal
{
    SIG_RECORD = 10,    // first row wins; a second row with the same id is never used
    SIG_GO_ACTIVE = 11, // IDLE -> ACTIVE; the job posts SIG_FOLLOW_UP internally
    SIG_SAVE = 12,      // IDLE: Save; ACTIVE: recorded
    SIG_KEEP = 13,      // the job keeps the signal
    SIG_THROW_STD = 14, // the job throws a std::exception; IDLE -> ACTIVE
    SIG_THROW_OTHER = 15,
    SIG_POST_TWO = 16, // the job posts SIG_INTERNAL_A, SIG_INTERNAL_B internally
    SIG_BACK_TO_IDLE = 17,
    SIG_FOLLOW_UP = 18,
    SIG_INTERNAL_A = 20,
    SIG_INTERNAL_B = 21,
    SIG_POST_GO = 22, // the job posts SIG_GO_ACTIVE internally
    SIG_STOP = 23,    // the job stops the machine
    SIG_TIMER_ONCE = 30,
    SIG_TIMER_REPEAT = 31,
};

enum TestState
{
    IDLE = 1,
    ACTIVE = 2,
};

// A machine that records every job it runs: "<job>@<state>:<id>/<user value>".
class RecordingFsm : public CApplFsm<RecordingFsm, CORVSignal>
{
public:
    explicit RecordingFsm(LogTrace* trace = nullptr, std::uint8_t mask = 0) : CApplFsm(trace)
    {
        setFsmName("QRX_GENERIC");
        setSignalNames(NAMES);
        setTrace(trace, mask);
        setStateList(STATES, 2);
        setState(IDLE);
    }
    ~RecordingFsm() override { stopFsm(); }

    void post(int id, int value = 0, const char* data = nullptr)
    {
        CFsmSignal* signal = new CORVSignal(id, this, data ? newBytes(data) : nullptr,
                                            data ? static_cast<int>(std::strlen(data)) : 0);
        signal->m_iUserValue = value;
        EXPECT_EQ(putInput(signal, true), 0);
    }
    std::vector<std::string> records() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }
    bool waitForRecords(std::size_t count) const
    {
        return waitFor([&] { return records().size() >= count; });
    }
    std::size_t runningTimers() const { return m_pTimer->timerCount(); }

    std::vector<std::unique_ptr<CORVSignal>> kept;
    std::function<void(RecordingFsm&)> initJob;

private:
    void InitJob() override
    {
        if (initJob)
            initJob(*this);
    }
    void record(const char* job, const CORVSignal* signal)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back(
            std::string(job) + "@" + std::to_string(getState()) + ":" +
            std::to_string(signal->getSignalId()) + "/" + std::to_string(signal->m_iUserValue) +
            (signal->dataLen() > 0 ? "=" + std::string(signal->data(), signal->dataLen()) : ""));
    }
    void JobRecord(CORVSignal*& s) { record("Record", s); }
    void JobOther(CORVSignal*& s) { record("Other", s); }
    void JobDefault(CORVSignal*& s) { record("Default", s); }
    void JobGoActive(CORVSignal*& s)
    {
        record("GoActive", s);
        putInternalInput(new CORVSignal(SIG_FOLLOW_UP, nullptr, 0));
    }
    void JobKeep(CORVSignal*& s)
    {
        record("Keep", s);
        kept.emplace_back(s);
        s = nullptr;
    }
    void JobThrowStd(CORVSignal*& s)
    {
        record("ThrowStd", s);
        throw std::runtime_error("send_to: Network is unreachable");
    }
    void JobThrowOther(CORVSignal*& s)
    {
        record("ThrowOther", s);
        throw 42;
    }
    void JobPostTwo(CORVSignal*& s)
    {
        record("PostTwo", s);
        putInternalInput(new CORVSignal(SIG_INTERNAL_A, nullptr, 0));
        putInternalInput(new CORVSignal(SIG_INTERNAL_B, nullptr, 0));
    }
    void JobPostGo(CORVSignal*& s)
    {
        record("PostGo", s);
        putInternalInput(new CORVSignal(SIG_GO_ACTIVE, nullptr, 0));
    }
    void JobStop(CORVSignal*& s)
    {
        record("Stop", s);
        stopFsm();
    }

    static const tagSignalName NAMES[];
    static const Transition IDLE_TABLE[];
    static const Transition ACTIVE_TABLE[];
    static const State STATES[];

    mutable std::mutex m_mutex;
    std::vector<std::string> m_records;
};

const tagSignalName RecordingFsm::NAMES[] = {{_TIMEHANDL, "_TIMEHANDL"},
                                             {SIG_RECORD, "SIG_RECORD"},
                                             {SIG_GO_ACTIVE, "SIG_GO_ACTIVE"},
                                             {END_OF_TABLE, "END_OF_TABLE"}};

const RecordingFsm::Transition RecordingFsm::IDLE_TABLE[] = {
    {11, IDLE, &RecordingFsm::JobDefault},
    {SIG_RECORD, IDLE, &RecordingFsm::JobRecord},
    {SIG_RECORD, ACTIVE, &RecordingFsm::JobOther},
    {SIG_GO_ACTIVE, ACTIVE, &RecordingFsm::JobGoActive},
    {SIG_SAVE, IDLE, &RecordingFsm::Save},
    {SIG_KEEP, IDLE, &RecordingFsm::JobKeep},
    {SIG_THROW_STD, ACTIVE, &RecordingFsm::JobThrowStd},
    {SIG_THROW_OTHER, ACTIVE, &RecordingFsm::JobThrowOther},
    {SIG_POST_TWO, IDLE, &RecordingFsm::JobPostTwo},
    {SIG_POST_GO, IDLE, &RecordingFsm::JobPostGo},
    {SIG_STOP, IDLE, &RecordingFsm::JobStop},
    {SIG_TIMER_REPEAT, IDLE, &RecordingFsm::JobRecord},
};

const RecordingFsm::Transition RecordingFsm::ACTIVE_TABLE[] = {
    {5, IDLE, &RecordingFsm::JobDefault},
    {SIG_RECORD, ACTIVE, &RecordingFsm::JobRecord},
    {SIG_SAVE, ACTIVE, &RecordingFsm::JobRecord},
    {SIG_FOLLOW_UP, ACTIVE, &RecordingFsm::JobRecord},
    {SIG_BACK_TO_IDLE, IDLE, &RecordingFsm::JobRecord},
    {SIG_THROW_STD, ACTIVE, &RecordingFsm::JobThrowStd},
};

const RecordingFsm::State RecordingFsm::STATES[] = {{IDLE_TABLE, "IDLE"}, {ACTIVE_TABLE, "ACTIVE"}};

struct Posting
{
    int id;
    int value;
};

TEST(CApplFsm, DispatchesByTheFirstMatchingRowOrTheDefault)
{
    struct Case
    {
        const char* name;
        std::vector<Posting> posted;
        std::vector<std::string> expected;
        int finalState;
    };
    const Case cases[] = {
        {"first row wins", {{SIG_RECORD, 1}, {SIG_RECORD, 2}}, {"Record@1:10/1", "Record@1:10/2"}, IDLE},
        {"default row and its next state", {{99, 0}}, {"Default@1:99/0"}, IDLE},
        {"job runs in the old state",
         {{SIG_GO_ACTIVE, 0}, {SIG_RECORD, 0}},
         {"GoActive@1:11/0", "Record@2:18/0", "Record@2:10/0"},
         ACTIVE},
        {"default applies its next state",
         {{SIG_GO_ACTIVE, 0}, {99, 7}},
         {"GoActive@1:11/0", "Record@2:18/0", "Default@2:99/7"},
         IDLE},
        {"wake-ups are discarded", {{_TIMEHANDL, 0}, {SIG_RECORD, 3}}, {"Record@1:10/3"}, IDLE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingFsm fsm;
        ASSERT_EQ(fsm.startFsm(1), 0);
        for (const Posting& p : c.posted)
            fsm.post(p.id, p.value);
        fsm.post(SIG_RECORD, -1); // marker: everything before it has been handled
        ASSERT_TRUE(fsm.waitForRecords(c.expected.size() + 1));
        std::vector<std::string> records = fsm.records();
        records.pop_back();
        EXPECT_EQ(records, c.expected);
        EXPECT_EQ(fsm.getState(), c.finalState);
    }
}

TEST(CApplFsm, SavedSignalsComeFirstAfterAStateChangeInSavedOrder)
{
    struct Case
    {
        const char* name;
        int trigger; // posted externally after the saves
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"external state change; D already queued internally",
         SIG_GO_ACTIVE,
         {"GoActive@1:11/0", "Record@2:12/1", "Record@2:12/2", "Record@2:12/3", "Record@2:18/0"}},
        {"state change by an internal signal",
         SIG_POST_GO,
         {"PostGo@1:22/0", "GoActive@1:11/0", "Record@2:12/1", "Record@2:12/2", "Record@2:12/3",
          "Record@2:18/0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingFsm fsm;
        ASSERT_EQ(fsm.startFsm(1), 0);
        fsm.post(SIG_SAVE, 1);
        fsm.post(SIG_SAVE, 2);
        fsm.post(SIG_SAVE, 3);
        fsm.post(SIG_RECORD, 0); // the saves stay saved while the state stays
        fsm.post(c.trigger, 0);
        ASSERT_TRUE(fsm.waitForRecords(c.expected.size() + 1));
        std::vector<std::string> records = fsm.records();
        EXPECT_EQ(records.front(), "Record@1:10/0");
        records.erase(records.begin());
        EXPECT_EQ(records, c.expected);
    }
}

TEST(CApplFsm, InternalSignalsAreDrainedBeforeTheNextExternal)
{
    RecordingFsm fsm;
    fsm.post(SIG_POST_TWO, 0); // both queued before the dispatcher starts
    fsm.post(SIG_RECORD, 0);
    ASSERT_EQ(fsm.startFsm(1), 0);
    ASSERT_TRUE(fsm.waitForRecords(4));
    EXPECT_EQ(fsm.records(), (std::vector<std::string>{"PostTwo@1:16/0", "Default@1:20/0", "Default@1:21/0",
                                                       "Record@1:10/0"}));
}

TEST(CApplFsm, AJobThatNullsTheReferenceKeepsTheSignal)
{
    RecordingFsm fsm;
    ASSERT_EQ(fsm.startFsm(1), 0);
    fsm.post(SIG_KEEP, 5, "datagram");
    fsm.post(SIG_RECORD, 0);
    ASSERT_TRUE(fsm.waitForRecords(2));
    fsm.stopFsm();
    ASSERT_EQ(fsm.kept.size(), 1u);
    EXPECT_EQ(fsm.kept[0]->getSignalId(), SIG_KEEP);
    EXPECT_EQ(std::string(fsm.kept[0]->data(), fsm.kept[0]->dataLen()), "datagram");
}

TEST(CApplFsm, AThrowingJobIsLoggedAndTheMachineGoesOn)
{
    struct Case
    {
        int id;
        const char* logged;
    };
    for (const Case& c :
         {Case{SIG_THROW_STD, "CApplFsm::fsmStep Standard exception: send_to: Network is unreachable"},
          Case{SIG_THROW_OTHER, "CApplFsm::fsmStep Unknown exception"}})
    {
        SCOPED_TRACE(c.logged);
        LogCapture log("FSM");
        RecordingFsm fsm;
        ASSERT_EQ(fsm.startFsm(1), 0);
        fsm.post(c.id, 0, "bytes freed by the engine");
        fsm.post(SIG_RECORD, 0);
        ASSERT_TRUE(fsm.waitForRecords(2));
        EXPECT_EQ(fsm.records()[1], "Record@2:10/0"); // the transition's next state was applied
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_TRUE(log.contains("state IDLE"));
    }
}

TEST(CApplFsm, TransitionTraceNamesSignalAndStates)
{
    CapturingTrace trace;
    RecordingFsm fsm(&trace, 3);
    ASSERT_EQ(fsm.startFsm(1), 0);
    fsm.post(SIG_GO_ACTIVE, 0);
    fsm.post(99, 0);
    ASSERT_TRUE(fsm.waitForRecords(3));
    fsm.stopFsm();
    EXPECT_EQ(trace.lines(),
              (std::vector<std::string>{
                  "\n\n*F: QRX_GENERIC  S: SIG_GO_ACTIVE     St:  IDLE            --> ACTIVE         ",
                  "\n\n*F: QRX_GENERIC  S: 18                St:  ACTIVE          --> ACTIVE         ",
                  "\n\n*F: QRX_GENERIC  S: 99                ASt: ACTIVE          --> IDLE           ",
              }));
}

TEST(CApplFsm, TimersFireAsSignalsAndStopTimerEndsThem)
{
    RecordingFsm fsm;
    fsm.initJob = [](RecordingFsm& m)
    {
        m.startTimer(SIG_RECORD, 0, newBytes("once"), 4);
        m.startRepeatingTimer(SIG_TIMER_REPEAT, 100);
    };
    ASSERT_EQ(fsm.startFsm(1), 0);
    ASSERT_TRUE(fsm.waitForRecords(4));
    std::vector<std::string> records = fsm.records();
    EXPECT_EQ(std::count(records.begin(), records.end(), "Record@1:10/0=once"), 1);
    EXPECT_GE(std::count(records.begin(), records.end(), "Record@1:31/0"), 3);
    EXPECT_EQ(fsm.runningTimers(), 1u);
    fsm.stopTimer(SIG_TIMER_REPEAT);
    EXPECT_EQ(fsm.runningTimers(), 0u);
}

TEST(CApplFsm, TimerCallsWriteTheirTraceLines)
{
    CapturingTrace trace;
    RecordingFsm fsm(&trace, CFsm::TRACE_TIMERS);
    fsm.startTimer(SIG_RECORD, 2500, nullptr, 0);
    fsm.startRepeatingTimer(SIG_GO_ACTIVE, 5000);
    fsm.stopTimer(4711); // runs nowhere: only its trace line
    fsm.stopTimer(SIG_RECORD);
    const std::string head = "*F: QRX_GENERIC" + std::string(23, ' ');
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{
                                 head + "T+:  SIG_RECORD         Delay: 2500",
                                 head + "T+:  SIG_GO_ACTIVE      Delay: 5000Repeating.\n",
                                 head + "T-:  4711               Delay: 0",
                                 head + "T-:  SIG_RECORD         Delay: 0",
                             }));
    EXPECT_EQ(fsm.runningTimers(), 1u);
}

TEST(CApplFsm, StopFreesEverythingQueuedAndRefusesLaterSignals)
{
    RecordingFsm fsm;
    fsm.initJob = [](RecordingFsm& m) { m.startTimer(SIG_RECORD, 600000, newBytes("never"), 5); };
    ASSERT_EQ(fsm.startFsm(1), 0);
    fsm.post(SIG_SAVE, 1, "saved");
    fsm.post(SIG_STOP, 0);
    ASSERT_TRUE(fsm.waitForRecords(1));
    for (int i = 0; i < 50; ++i)
        fsm.post(SIG_RECORD, i, "queued behind the stop");
    const auto begin = std::chrono::steady_clock::now();
    fsm.stopFsm();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    EXPECT_EQ(fsm.records(), std::vector<std::string>{"Stop@1:23/0"});
    EXPECT_EQ(fsm.runningTimers(), 0u);
    CFsmSignal* late = new CORVSignal(SIG_RECORD, newBytes("late"), 4);
    EXPECT_EQ(fsm.putInput(late, true), -1);
    fsm.stopFsm(); // a second stop is harmless
}

// A machine whose destructor leaves the stop to the engine; it saves every signal.
class PlainFsm : public CApplFsm<PlainFsm, CORVSignal>
{
public:
    explicit PlainFsm(LogTrace* trace) : CApplFsm("PLAIN", STATES, 1, 1, nullptr, trace, CFsm::TRACE_JOBS) {}
    static const Transition TABLE[];
    static const State STATES[];
};
const PlainFsm::Transition PlainFsm::TABLE[] = {{0, 1, &PlainFsm::Save}};
const PlainFsm::State PlainFsm::STATES[] = {{TABLE, "ONLY"}};

TEST(CApplFsm, DestructionWithoutStopJoinsAndFreesSavedSignalsAndTimers)
{
    CapturingTrace trace;
    auto fsm = std::make_unique<PlainFsm>(&trace);
    ASSERT_EQ(fsm->startFsm(1), 0);
    EXPECT_EQ(fsm->startFsm(1), -1);
    fsm->startTimer(52006, 100000, newBytes("timer data"), 10);
    for (int i = 0; i < 20; ++i)
    {
        CFsmSignal* signal = new CORVSignal(52016, newBytes("datagram"), 8);
        fsm->putInput(signal, true);
    }
    const auto saved = [&]
    {
        const std::vector<std::string> lines = trace.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("Job: Save") != std::string::npos; });
    };
    ASSERT_TRUE(waitFor([&] { return saved() >= 20; })); // all saved: the dispatcher is idle
    fsm.reset();
}

// What a job that outlives its machine shares with the test; nothing of it belongs to the machine.
struct tagStuckJob
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool mayReturn = false;
    bool signalFreed = false;

    void set(bool tagStuckJob::*flag)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            this->*flag = true;
        }
        changed.notify_all();
    }
    bool waitFor(bool tagStuckJob::*flag, std::chrono::seconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return this->*flag; });
    }
};

// A signal that tells the test when the engine has freed it.
class FreedSignal : public CORVSignal
{
public:
    FreedSignal(int id, std::shared_ptr<tagStuckJob> job) : CORVSignal(id, nullptr, 0), m_job(std::move(job))
    {
    }
    ~FreedSignal() override { m_job->set(&tagStuckJob::signalFreed); }

private:
    std::shared_ptr<tagStuckJob> m_job;
};

// A machine whose one job blocks until the test lets it return.
class StuckFsm : public CApplFsm<StuckFsm, CORVSignal>
{
public:
    explicit StuckFsm(std::shared_ptr<tagStuckJob> job)
        : CApplFsm("STUCK", STATES, 1, 1, nullptr, nullptr, 0), m_job(std::move(job))
    {
    }
    ~StuckFsm() override { stopFsm(); }
    static const Transition TABLE[];
    static const State STATES[];

private:
    void JobStuck(CORVSignal*& /*signal*/)
    {
        const std::shared_ptr<tagStuckJob> job = m_job; // the machine may be gone when the wait ends
        job->set(&tagStuckJob::entered);
        job->waitFor(&tagStuckJob::mayReturn, std::chrono::seconds(60));
    }
    std::shared_ptr<tagStuckJob> m_job;
};
const StuckFsm::Transition StuckFsm::TABLE[] = {{0, 1, &StuckFsm::JobStuck}};
const StuckFsm::State StuckFsm::STATES[] = {{TABLE, "ONLY"}};

// The bounded stop gives up on a dispatcher stuck in a job; the machine is destroyed, and the
// job that returns afterwards must find nothing of it freed under its thread.
TEST(CApplFsm, StopThatGivesUpOnAStuckJobLeavesTheThreadNothingFreed)
{
    LogCapture log("FSM");
    const auto job = std::make_shared<tagStuckJob>();
    auto* fsm = new StuckFsm(job);
    ASSERT_EQ(fsm->startFsm(1), 0);
    CFsmSignal* signal = new FreedSignal(52016, job);
    fsm->putInput(signal, true);
    ASSERT_TRUE(job->waitFor(&tagStuckJob::entered, std::chrono::seconds(10)));
    delete fsm; // waits STOP_TIMEOUT, then leaves the thread running
    EXPECT_TRUE(log.contains("left running"));
    job->set(&tagStuckJob::mayReturn);
    EXPECT_TRUE(job->waitFor(&tagStuckJob::signalFreed, std::chrono::seconds(10)))
        << "the thread ends its job and frees its signal";
}

} // namespace
