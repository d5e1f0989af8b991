#include "fsm/CFsm.h"

#include "LogTrace/LogTrace.h"
#include "fsm/CFsmTimeSignal.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <cstdarg>
#include <cstdio>

namespace
{
log4cplus::Logger& fsmLogger()
{
    static log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("FSM"));
    return logger;
}

// Gap between the name field and the kind of a job, data or timer line.
constexpr const char* TRACE_GAP = "                      ";

// Appends printf output at `used` of `buffer`; the result is always terminated and never overruns.
std::size_t appendFormatted(char* buffer, std::size_t size, std::size_t used, const char* format,
                            va_list args)
{
    if (used >= size - 1)
        return size - 1;
    const int written = std::vsnprintf(buffer + used, size - used, format, args);
    if (written < 0)
    {
        buffer[used] = '\0';
        return used;
    }
    const std::size_t total = used + static_cast<std::size_t>(written);
    return total < size ? total : size - 1;
}

std::size_t appendText(char* buffer, std::size_t size, std::size_t used, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

std::size_t appendText(char* buffer, std::size_t size, std::size_t used, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    used = appendFormatted(buffer, size, used, format, args);
    va_end(args);
    return used;
}
} // namespace

CFsm::CFsm(const char* name, const tagSignalName* signalNames, LogTrace* trace, std::uint8_t traceMask)
{
    setFsmName(name);
    setSignalNames(signalNames);
    setTrace(trace, traceMask);
}

void CFsm::setFsmName(const char* name)
{
    m_strFsmName = name != nullptr ? name : "";
}

void CFsm::setSignalNames(const tagSignalName* signalNames)
{
    m_pSignalNames = signalNames;
}

void CFsm::setTrace(LogTrace* trace, std::uint8_t traceMask)
{
    m_pTrace = trace;
    m_cTraceMask = traceMask != 0 ? static_cast<std::uint8_t>(traceMask | TRACE_ON) : 0;
}

char* CFsm::signalName(int id, char* buffer) const
{
    return ::signalName(m_pSignalNames, id, buffer);
}

void CFsm::traceJob(const char* format, ...) const
{
    if (m_pTrace == nullptr || (m_cTraceMask & TRACE_JOBS) == 0)
        return;
    char line[JOB_TRACE_SIZE];
    std::size_t used = appendText(line, sizeof(line), 0, "*F: %-12.12s%sJob: ", fsmName(), TRACE_GAP);
    va_list args;
    va_start(args, format);
    appendFormatted(line, sizeof(line), used, format, args);
    va_end(args);
    m_pTrace->Append("%s", line);
}

void CFsm::traceData(const char* format, ...) const
{
    if (m_pTrace == nullptr || (m_cTraceMask & TRACE_DATA) == 0)
        return;
    char line[DATA_TRACE_SIZE];
    std::size_t used = appendText(line, sizeof(line), 0, "*F: %-12.12s%sData: ", fsmName(), TRACE_GAP);
    va_list args;
    va_start(args, format);
    appendFormatted(line, sizeof(line), used, format, args);
    va_end(args);
    m_pTrace->Append("%s", line);
}

void CFsm::traceTimer(const CFsmTimeSignal* timer, bool start, const char* format, ...) const
{
    if (m_pTrace == nullptr || (m_cTraceMask & TRACE_TIMERS) == 0 || timer == nullptr)
        return;
    char name[SIGNAL_NAME_SIZE];
    char line[TIMER_TRACE_SIZE];
    std::size_t used = appendText(line, sizeof(line), 0, "*F: %-12.12s%s%s  %-17.17s  Delay: %u", fsmName(),
                                  TRACE_GAP, start ? "T+:" : "T-:", signalName(timer->m_iEventId, name),
                                  static_cast<unsigned>(timer->m_iRemainingMs));
    va_list args;
    va_start(args, format);
    appendFormatted(line, sizeof(line), used, format, args);
    va_end(args);
    m_pTrace->Append("%s", line);
}

void CFsm::traceTransition(int signalId, const char* stateName, const char* nextStateName,
                           bool rowMatched) const
{
    if (m_pTrace == nullptr)
        return;
    char line[TRANSITION_TRACE_SIZE];
    std::size_t used = 0;
    line[0] = '\0';
    if (m_cTraceMask & TRACE_ON)
        used = appendText(line, sizeof(line), used, "\n\n*F: %-12.12s ", fsmName());
    if (m_cTraceMask & TRACE_SIGNALS)
    {
        char name[SIGNAL_NAME_SIZE];
        used = appendText(line, sizeof(line), used, "S: %-17.17s ", signalName(signalId, name));
    }
    if (m_cTraceMask & TRACE_TRANSITIONS)
        used = appendText(line, sizeof(line), used, "%s %-15.15s --> %-15.15s",
                          rowMatched ? "St: " : "ASt:", stateName != nullptr ? stateName : "",
                          nextStateName != nullptr ? nextStateName : "");
    if (used > 0)
        m_pTrace->Append("%s", line);
}

void CFsm::logException(const char* where, const char* what, int signalId, const char* stateName) const
{
    std::string context;
    if (stateName != nullptr)
    {
        char name[SIGNAL_NAME_SIZE];
        context = " (machine " + m_strFsmName + ", state " + stateName + ", signal " +
                  signalName(signalId, name) + ")";
    }
    if (what != nullptr)
        LOG4CPLUS_ERROR(fsmLogger(), where << " Standard exception: " << what << context);
    else
        LOG4CPLUS_ERROR(fsmLogger(), where << " Unknown exception" << context);
}

void CFsm::logError(const std::string& text) const
{
    LOG4CPLUS_ERROR(fsmLogger(), text);
}
