#pragma once

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <atomic>
#include <mutex>
#include <string>

// Takes a logger's messages off the console: counts its warnings and keeps the last message
// that contains a given text.
class CLogTap : public log4cplus::Appender
{
public:
    explicit CLogTap(std::string watched) : m_watched(std::move(watched)) {}
    ~CLogTap() override { destructorImpl(); }
    void close() override {}

    std::uint64_t warnings() const { return m_warnings; }
    std::string lastWatched() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override
    {
        if (event.getLogLevel() >= log4cplus::WARN_LOG_LEVEL)
            ++m_warnings;
        if (event.getMessage().find(m_watched) != std::string::npos)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_last = event.getMessage();
        }
    }

private:
    std::string m_watched;
    std::atomic<std::uint64_t> m_warnings{0};
    mutable std::mutex m_mutex;
    std::string m_last;
};
