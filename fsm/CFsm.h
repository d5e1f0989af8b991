#pragma once

#include "fsm/CFsmBase.h"
#include "fsm/FsmTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class CFsmTimeSignal;
class LogTrace;

// Non-template part of the engine: the machine's name, current state, signal
// names, the trace logger with its mask, and the trace lines built from them.
// The name, names table and trace are set before the machine starts and are
// then only read.
class CFsm : public CFsmBase
{
public:
    // Trace mask bits (the "-debug" value).
    static constexpr std::uint8_t TRACE_TRANSITIONS = 1;
    static constexpr std::uint8_t TRACE_SIGNALS = 2;
    static constexpr std::uint8_t TRACE_JOBS = 4;
    static constexpr std::uint8_t TRACE_DATA = 8;
    static constexpr std::uint8_t TRACE_TIMERS = 16;
    static constexpr std::uint8_t TRACE_ON = 0x80; // added to every non-zero mask

    static constexpr std::size_t TRANSITION_TRACE_SIZE = 500;
    static constexpr std::size_t JOB_TRACE_SIZE = 512;
    static constexpr std::size_t DATA_TRACE_SIZE = 2000;
    static constexpr std::size_t TIMER_TRACE_SIZE = 512;

    CFsm() = default;
    CFsm(const char* name, const tagSignalName* signalNames, LogTrace* trace, std::uint8_t traceMask);
    ~CFsm() override = default;

    CFsm(const CFsm&) = delete;
    CFsm& operator=(const CFsm&) = delete;

    int putInput(CFsmSignal*& signal, bool atBack) override = 0;

    void setFsmName(const char* name);
    void setSignalNames(const tagSignalName* signalNames);
    // A non-zero mask is stored with TRACE_ON added; a null trace switches tracing off.
    void setTrace(LogTrace* trace, std::uint8_t traceMask);

    const char* fsmName() const { return m_strFsmName.c_str(); }
    LogTrace* trace() const { return m_pTrace; }
    std::uint8_t traceMask() const { return m_cTraceMask; }
    int getState() const { return m_iState; }

    // The name of `id` from the machine's table, or its decimal text; `buffer` holds SIGNAL_NAME_SIZE bytes.
    char* signalName(int id, char* buffer) const;

    // "*F: <name> ... Job: " + text, with mask bit TRACE_JOBS.
    void traceJob(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // "*F: <name> ... Data: " + text, with mask bit TRACE_DATA.
    void traceData(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // "*F: <name> ... T+:" (start) or "T-:" (stop) with the event name and remaining
    // time, + text, with mask bit TRACE_TIMERS.
    void traceTimer(const CFsmTimeSignal* timer, bool start, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));

protected:
    // The line of one transition, as the mask selects; nothing when the line is empty.
    void traceTransition(int signalId, const char* stateName, const char* nextStateName,
                         bool rowMatched) const;
    // "<where> Standard exception: <what>" (or "<where> Unknown exception" for a null `what`),
    // followed by the state and signal when a state is given.
    void logException(const char* where, const char* what, int signalId, const char* stateName) const;
    void logError(const std::string& text) const;

    std::atomic<int> m_iState{1}; // 1-based; set after each job returns
    std::string m_strFsmName;
    const tagSignalName* m_pSignalNames = nullptr;
    LogTrace* m_pTrace = nullptr;
    std::uint8_t m_cTraceMask = 0;
};
