#include "LogTrace/LogTrace.h"

#include <log4cplus/loggingmacros.h>

#include <cstdarg>
#include <cstdio>
#include <iostream>

LogTrace::LogTrace(const char* /*fileName*/, int /*size*/)
    : m_logger(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("LogTrace"))), m_buffer(BUFFER_SIZE, '\0')
{
}

LogTrace::~LogTrace() = default;

void LogTrace::Open() {}

void LogTrace::Close(int /*mode*/) {}

void LogTrace::Reserved() {}

void LogTrace::EnableConsole(bool enable)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_bConsole = enable;
}

void LogTrace::Append(const char* format, ...)
{
    if (format == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(m_buffer.data(), m_buffer.size(), format, args);
    va_end(args);
    if (written < 0)
        m_buffer[0] = '\0';
    const char* text = m_buffer.data();
    if (m_logger.isEnabledFor(log4cplus::DEBUG_LOG_LEVEL))
        LOG4CPLUS_DEBUG(m_logger, text);
    // Through std::cerr, so the debug console (which takes over the stream) shows the trace too.
    if (m_bConsole)
        std::cerr << text << '\n';
}
