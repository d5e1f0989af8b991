#include "app/CQrxOptions.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const std::string RULER = "------------------------------------------------------------";
const std::string PRESS_A_KEY = "\n\nPlease press a key to close down program.\n";

std::vector<std::string> g_messages;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages.push_back(message.toStdString());
}

std::vector<std::string> echoLines(const std::string& name, const std::string& mask,
                                   const std::string& logFile, const std::string& noConsole)
{
    return {"",
            RULER,
            "- Command Line Options (default values if not set)",
            RULER,
            "- Process Name              : " + name,
            "- Debug                     : " + mask,
            "- Log file                  : " + logFile,
            "- noconsole                 : " + noConsole,
            "- soundertype               : 4 1=VX, 2=GPS, 3=ZB, 4=New datagramformat, O=Unknown",
            RULER};
}

class CQrxOptionsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("QRX_LOGNAME");
        g_messages.clear();
        m_previous = qInstallMessageHandler(captureMessage);
    }
    void TearDown() override { qInstallMessageHandler(m_previous); }

    bool read(std::vector<std::string> words, const std::string& keys = std::string())
    {
        words.insert(words.begin(), "qrx");
        m_words = std::move(words);
        m_argv.clear();
        for (auto& w : m_words)
            m_argv.push_back(w.data());
        m_keys.str(keys);
        m_keys.clear();
        return m_options.read(static_cast<int>(m_argv.size()), m_argv.data(), m_keys);
    }

    CQrxOptions m_options;
    std::istringstream m_keys;
    std::vector<std::string> m_words;
    std::vector<char*> m_argv;
    QtMessageHandler m_previous = nullptr;
};

TEST_F(CQrxOptionsTest, EchoOfEachCommandLine)
{
    struct Case
    {
        std::vector<std::string> args;
        std::vector<std::string> echo;
    };
    const Case cases[] = {
        {{}, echoLines("QRX_GENERIC", "0x0", "C:/temp/log.txt", "0")},
        {{"-debug", "31"}, echoLines("QRX_GENERIC", "0x1f", "C:/temp/log.txt", "0")},
        {{"-debug", "0x1f"}, echoLines("QRX_GENERIC", "0x0", "C:/temp/log.txt", "0")},
        {{"-debug", "-1"}, echoLines("QRX_GENERIC", "0xff", "C:/temp/log.txt", "0")},
        {{"-name", "VXA1_40", "-debug", "3"}, echoLines("VXA1_40", "0x3", "C:/temp/log.txt", "0")},
        {{"-debug", "3", "-name"}, echoLines("QRX_GENERIC", "0x3", "C:/temp/log.txt", "0")},
        {{"-noconsole", "-logfile", "trace.txt"}, echoLines("QRX_GENERIC", "0x0", "trace.txt", "1")},
        {{"-logfile"}, echoLines("QRX_GENERIC", "0x0", "C:/temp/log.txt", "0")},
        {{"-helpme", "-unknown"}, echoLines("QRX_GENERIC", "0x0", "C:/temp/log.txt", "0")},
    };
    for (const Case& c : cases)
    {
        g_messages.clear();
        EXPECT_TRUE(read(c.args));
        EXPECT_EQ(g_messages, c.echo) << testing::PrintToString(c.args);
    }
}

TEST_F(CQrxOptionsTest, ValuesForTheStartUp)
{
    EXPECT_TRUE(read({"-name", "QRX_T1", "-debug", "31", "-noconsole"}));
    EXPECT_EQ(m_options.processName(), "QRX_T1");
    EXPECT_EQ(m_options.debugMask(), 0x1f);
    EXPECT_TRUE(m_options.noConsole());
    EXPECT_EQ(m_options.commandLine(), "qrx -name QRX_T1 -debug 31 -noconsole ");
}

TEST_F(CQrxOptionsTest, LogFileDefaultsToEnvironment)
{
    setenv("QRX_LOGNAME", "/var/log/qrx.txt", 1);
    EXPECT_TRUE(read({}));
    EXPECT_EQ(m_options.logFile(), "/var/log/qrx.txt");
    EXPECT_TRUE(read({"-logfile", "own.txt"}));
    EXPECT_EQ(m_options.logFile(), "own.txt");
}

TEST_F(CQrxOptionsTest, CommandLineIsCutToItsBuffer)
{
    EXPECT_TRUE(read({"-name", std::string(1500, 'n')}));
    EXPECT_EQ(m_options.commandLine().size(), CQrxOptions::COMMAND_LINE_BUFFER - 1);
    EXPECT_EQ(m_options.processName().size(), 1500u); // the name itself is not cut
}

TEST_F(CQrxOptionsTest, HelpWritesItsBlockWaitsForAKeyAndStartsNormally)
{
    EXPECT_TRUE(read({"-help", "-name", "QRX_H", "-debug", "1"}, "kx"));
    ASSERT_EQ(g_messages.size(), 11u);
    EXPECT_EQ(g_messages[0], CQrxOptions::helpBlock() + PRESS_A_KEY);
    const std::vector<std::string> rest(g_messages.begin() + 1, g_messages.end());
    EXPECT_EQ(rest, echoLines("QRX_H", "0x1", "C:/temp/log.txt", "0"));
    EXPECT_EQ(m_keys.get(), 'x'); // exactly one character was taken
}

TEST_F(CQrxOptionsTest, HelpKeyWaitAtEndOfInputReturnsAtOnce)
{
    EXPECT_TRUE(read({"-help"}, ""));
    EXPECT_EQ(g_messages.front(), CQrxOptions::helpBlock() + PRESS_A_KEY);
    EXPECT_EQ(g_messages.size(), 11u);
}

TEST(CQrxOptionsBlocks, UsageAndHelpTexts)
{
    const std::string common =
        "\n\t                          1=Trans, 2=Sig, 4=Job, 8=Data, 16=Timers, 31=All]"
        "\n\t[-logfile \"file name\"     Use to log to file]"
        "\n\t[-noconsole               Use to turn off logging to console]"
        "\n\t[-soundertype arg         Arg is: 1=VX, 2=GPS, 3=ZB, 4=New datagramformat, 0=Unknown]";
    EXPECT_EQ(CQrxOptions::usageBlock(), "\nUsage:"
                                         "\n\t[-name \"QRX process name\" Name of the QRX process]"
                                         "\n\t[-debug arg               Arg is sum of selected choices:" +
                                             common);
    EXPECT_EQ(CQrxOptions::helpBlock(), "\nUsage for debug:"
                                        "\n\t[-name \"QRX process name\" Name of the QRX process]"
                                        "\n\t[-debug arg               Arg sum of selected elem:" +
                                            common);
}
} // namespace
