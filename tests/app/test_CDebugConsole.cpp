#include "app/CDebugConsole.h"
#include "app/Q_DebugStream.h"

#include <QApplication>
#include <QTest>
#include <QTextBlock>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>
#include <log4cplus/spi/loggingevent.h>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
constexpr int DEADLINE_MS = 15000;

std::vector<QString> blocks(const QPlainTextEdit& console)
{
    std::vector<QString> lines;
    for (QTextBlock b = console.document()->begin(); b.isValid(); b = b.next())
        lines.push_back(b.text());
    return lines;
}

class CDebugConsoleTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_app = std::make_unique<QApplication>(s_argc, s_argv);
        // Without an appender log4cplus complains on standard error, which the console shows.
        log4cplus::Logger::getRoot().addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender));
    }
    static void TearDownTestSuite()
    {
        log4cplus::Logger::getRoot().removeAllAppenders();
        s_app.reset();
    }

    // Waits until the console holds the given last block.
    bool waitForLastBlock(const QString& text)
    {
        return QTest::qWaitFor([&] { return !blocks(m_console).empty() && blocks(m_console).back() == text; },
                               DEADLINE_MS);
    }

    CDebugConsole m_console;

    static inline int s_argc = 1;
    static inline char s_name[] = "test";
    static inline char* s_argv[] = {s_name, nullptr};
    static inline std::unique_ptr<QApplication> s_app;
};

TEST_F(CDebugConsoleTest, ShowsALineWrittenToStandardOutput)
{
    EXPECT_TRUE(m_console.isReadOnly());
    std::cout << "hello console" << std::endl;
    std::cout << "end";
    ASSERT_TRUE(waitForLastBlock("end"));
    EXPECT_EQ(blocks(m_console), (std::vector<QString>{"hello console", "", "end"}));
}

TEST_F(CDebugConsoleTest, TraceLineOnStandardErrorIsFollowedByOneEmptyLine)
{
    std::cerr << "*F: QRX_T1 S: VLORV_6\nSt:  NEW_IDLE" << '\n';
    std::cerr << "end";
    ASSERT_TRUE(waitForLastBlock("end"));
    EXPECT_EQ(blocks(m_console), (std::vector<QString>{"*F: QRX_T1 S: VLORV_6", "St:  NEW_IDLE", "", "end"}));
}

TEST_F(CDebugConsoleTest, SingleCharactersOtherThanLineEndAreDropped)
{
    std::cout << 'x' << "text" << 'y';
    std::cout << "end";
    ASSERT_TRUE(waitForLastBlock("end"));
    EXPECT_EQ(blocks(m_console), (std::vector<QString>{"text", "end"}));
}

TEST_F(CDebugConsoleTest, TextStopsAtItsFirstNul)
{
    std::cout.write("abc\0def", 7);
    std::cout << "end";
    ASSERT_TRUE(waitForLastBlock("end"));
    EXPECT_EQ(blocks(m_console), (std::vector<QString>{"abc", "end"}));
}

TEST_F(CDebugConsoleTest, KeepsTheLast1000Blocks)
{
    for (int i = 0; i < 1500; ++i)
        std::cout << ("line " + std::to_string(i));
    ASSERT_TRUE(waitForLastBlock("line 1499"));
    EXPECT_EQ(m_console.document()->blockCount(), 1000);
    EXPECT_EQ(m_console.document()->begin().text(), "line 500");
}

TEST_F(CDebugConsoleTest, TextFromAnotherThreadArrivesOnTheConsole)
{
    std::thread writer([] { std::cout << "from a worker"; });
    writer.join();
    ASSERT_TRUE(waitForLastBlock("from a worker"));
}

TEST_F(CDebugConsoleTest, DiagnosticMessageWithALineBreakShowsAsTwoLines)
{
    const QtMessageHandler previous = qInstallMessageHandler(Q_DebugStream::myQDebugMessageHandler);
    qDebug("%s", "CVXControl::InitJob - INFO - first\nsecond");
    qInstallMessageHandler(previous);
    ASSERT_TRUE(waitForLastBlock("second"));
    EXPECT_EQ(blocks(m_console), (std::vector<QString>{"CVXControl::InitJob - INFO - first", "second"}));
}

TEST(Q_DebugStream, RestoresTheStreamsOldBuffer)
{
    std::ostringstream target;
    std::streambuf* old = static_cast<std::ostream&>(target).rdbuf();
    {
        Q_DebugStream redirect(target);
        EXPECT_EQ(static_cast<std::ostream&>(target).rdbuf(), &redirect);
        EXPECT_EQ(redirect.qt_metacast("std::basic_streambuf<char>"),
                  static_cast<void*>(static_cast<std::basic_streambuf<char>*>(&redirect)));
    }
    EXPECT_EQ(static_cast<std::ostream&>(target).rdbuf(), old);
    target << "kept";
    EXPECT_EQ(target.str(), "kept");
}

// Keeps what reaches the logger "QRX".
class CapturingAppender : public log4cplus::Appender
{
public:
    void close() override {}
    std::vector<std::pair<log4cplus::LogLevel, std::string>> events;

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override
    {
        events.emplace_back(event.getLogLevel(), LOG4CPLUS_TSTRING_TO_STRING(event.getMessage()));
    }
};

TEST(Q_DebugStream, MessageHandlerLogsAtTheLevelOfTheType)
{
    log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("QRX"));
    log4cplus::SharedAppenderPtr appender(new CapturingAppender);
    auto* capture = static_cast<CapturingAppender*>(appender.get());
    logger.addAppender(appender);
    logger.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);

    const QMessageLogContext context;
    testing::internal::CaptureStdout();
    Q_DebugStream::myQDebugMessageHandler(QtDebugMsg, context, QStringLiteral("d"));
    Q_DebugStream::myQDebugMessageHandler(QtInfoMsg, context, QStringLiteral("i"));
    Q_DebugStream::myQDebugMessageHandler(QtWarningMsg, context, QStringLiteral("w"));
    Q_DebugStream::myQDebugMessageHandler(QtCriticalMsg, context, QStringLiteral("c \u00e6"));
    logger.setLogLevel(log4cplus::INFO_LOG_LEVEL);
    Q_DebugStream::myQDebugMessageHandler(QtDebugMsg, context, QStringLiteral("filtered"));
    std::cout.flush();
    const std::string out = testing::internal::GetCapturedStdout();
    logger.removeAppender(appender);

    EXPECT_EQ(out, "diwc \u00e6filtered"); // UTF-8, no line end added
    const std::vector<std::pair<log4cplus::LogLevel, std::string>> expected = {
        {log4cplus::DEBUG_LOG_LEVEL, "d"},
        {log4cplus::INFO_LOG_LEVEL, "i"},
        {log4cplus::WARN_LOG_LEVEL, "w"},
        {log4cplus::ERROR_LOG_LEVEL, "c \u00e6"},
    };
    EXPECT_EQ(capture->events, expected);
}
} // namespace
