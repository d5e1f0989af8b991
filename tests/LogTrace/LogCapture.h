#pragma once

#include <log4cplus/appender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <mutex>
#include <string>
#include <vector>

// Collects the messages that reach one log4cplus logger while it lives.
class LogCapture
{
public:
    explicit LogCapture(const char* loggerName)
        : m_logger((initializeOnce(), log4cplus::Logger::getInstance(loggerName))), m_appender(new Collector)
    {
        m_logger.addAppender(m_appender);
    }
    ~LogCapture() { m_logger.removeAppender(m_appender); }

    std::vector<std::string> messages() const
    {
        std::lock_guard<std::mutex> lock(collector().mutex);
        return collector().messages;
    }
    bool contains(const std::string& part) const
    {
        for (const std::string& message : messages())
            if (message.find(part) != std::string::npos)
                return true;
        return false;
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
            messages.push_back(event.getMessage());
        }
        mutable std::mutex mutex;
        std::vector<std::string> messages;
    };
    const Collector& collector() const { return static_cast<const Collector&>(*m_appender); }

    log4cplus::Logger m_logger;
    log4cplus::SharedAppenderPtr m_appender;
};
