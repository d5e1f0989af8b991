#pragma once

#include <log4cplus/appender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <mutex>
#include <string>
#include <vector>

// Collects every message that reaches one log4cplus logger while it lives (the logger is set
// to TRACE, so nothing it logs is filtered out).
class LogCapture
{
public:
    explicit LogCapture(const char* loggerName)
        : m_logger((initializeOnce(), log4cplus::Logger::getInstance(loggerName))), m_appender(new Collector)
    {
        m_logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
        m_logger.addAppender(m_appender);
    }
    ~LogCapture() { m_logger.removeAppender(m_appender); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct tagEntry
    {
        log4cplus::LogLevel level;
        std::string message;
        bool operator==(const tagEntry& other) const
        {
            return level == other.level && message == other.message;
        }
    };

    std::vector<tagEntry> entries() const
    {
        std::lock_guard<std::mutex> lock(collector().mutex);
        return collector().entries;
    }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> texts;
        for (const tagEntry& entry : entries())
            texts.push_back(entry.message);
        return texts;
    }

    bool contains(const std::string& text) const { return count(text) > 0; }

    // Messages that contain `text`.
    int count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& message : messages())
            n += message.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    // All messages, one a line, for failure output.
    std::string all() const
    {
        std::string text;
        for (const std::string& message : messages())
            text += message + "\n";
        return text;
    }

private:
    // log4cplus cannot be initialised again once shut down: keep it up for the process.
    static void initializeOnce() { static log4cplus::Initializer initializer; }

    struct Collector : log4cplus::Appender
    {
        ~Collector() override { destructorImpl(); }
        void close() override {}
        void append(const log4cplus::spi::InternalLoggingEvent& event) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            entries.push_back({event.getLogLevel(), event.getMessage()});
        }
        mutable std::mutex mutex;
        std::vector<tagEntry> entries;
    };
    const Collector& collector() const { return static_cast<const Collector&>(*m_appender); }

    log4cplus::Logger m_logger;
    log4cplus::SharedAppenderPtr m_appender;
};
