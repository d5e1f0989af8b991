#pragma once

#include "LogTrace/LogTrace.h"
#include "fsm/CFsm.h"
#include "fsm/CFsmSignal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A trace logger that keeps every line instead of logging it.
class CapturingTrace : public LogTrace
{
public:
    void Append(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        char buffer[BUFFER_SIZE];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(buffer);
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A machine without an engine, for the trace lines and as the owner of bare queues.
class NullFsm : public CFsm
{
public:
    using CFsm::CFsm;
    using CFsm::traceTransition;
    int putInput(CFsmSignal*& signal, bool) override
    {
        delete signal;
        signal = nullptr;
        return 0;
    }
};

// A heap copy of `text` without its NUL, as the signals take it.
inline char* newBytes(const std::string& text)
{
    char* bytes = new char[text.size()];
    std::memcpy(bytes, text.data(), text.size());
    return bytes;
}
