#pragma once

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <atomic>

// Takes a logger's messages off the console and counts its warnings.
class CLogTap : public log4cplus::Appender
{
public:
    ~CLogTap() override { destructorImpl(); }
    void close() override {}

    std::uint64_t warnings() const { return m_warnings; }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override
    {
        if (event.getLogLevel() >= log4cplus::WARN_LOG_LEVEL)
            ++m_warnings;
    }

private:
    std::atomic<std::uint64_t> m_warnings{0};
};
