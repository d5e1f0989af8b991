#pragma once

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <mutex>
#include <string>
#include <vector>

// Collects the messages logged on one log4cplus logger while it lives.
class LogCapture
{
public:
    explicit LogCapture(const char* loggerName) : m_logger(log4cplus::Logger::getInstance(loggerName))
    {
        m_appender = log4cplus::SharedAppenderPtr(new Collector(*this));
        m_logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
        m_logger.addAppender(m_appender);
    }
    ~LogCapture() { m_logger.removeAppender(m_appender); }

    std::vector<std::string> messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

    // Messages that contain `text`.
    int count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& message : messages())
            n += message.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    std::string all() const
    {
        std::string text;
        for (const std::string& message : messages())
            text += message + "\n";
        return text;
    }

private:
    class Collector : public log4cplus::Appender
    {
    public:
        explicit Collector(LogCapture& owner) : m_owner(owner) {}
        ~Collector() override { destructorImpl(); }
        void close() override {}

    protected:
        void append(const log4cplus::spi::InternalLoggingEvent& event) override
        {
            std::lock_guard<std::mutex> lock(m_owner.m_mutex);
            m_owner.m_messages.push_back(event.getMessage());
        }

    private:
        LogCapture& m_owner;
    };

    log4cplus::Logger m_logger;
    log4cplus::SharedAppenderPtr m_appender;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
};
