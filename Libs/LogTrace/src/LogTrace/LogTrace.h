#pragma once

#include <log4cplus/logger.h>

#include <mutex>
#include <vector>

// Trace logger of the state machine: forwards each trace text to the log4cplus
// logger "LogTrace" at DEBUG and, unless the echo is off, to standard error.
// Thread-safe; the lock is re-entrant so a thread may trace while tracing.
class LogTrace
{
public:
    static constexpr std::size_t BUFFER_SIZE = 30000;

    // Both arguments are accepted for the command line's sake and ignored:
    // where the text goes is decided by the log4cplus configuration.
    explicit LogTrace(const char* fileName = nullptr, int size = 0);
    virtual ~LogTrace();

    LogTrace(const LogTrace&) = delete;
    LogTrace& operator=(const LogTrace&) = delete;

    virtual void Open();
    virtual void Close(int mode);
    virtual void Reserved();
    virtual void EnableConsole(bool enable);
    // printf-style; output longer than BUFFER_SIZE - 1 characters is cut.
    virtual void Append(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    bool m_bConsole = false;
    std::recursive_mutex m_lock; // guards m_buffer, the logger call and the echo
    log4cplus::Logger m_logger;
    std::vector<char> m_buffer;
};
