#include "app/CQrxOptions.h"

#include "app/ReadArg.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace
{
constexpr const char* DEFAULT_NAME = "QRX_GENERIC";
constexpr const char* DEFAULT_LOG_FILE = "C:/temp/log.txt";
constexpr const char* PRESS_A_KEY = "\n\nPlease press a key to close down program.\n";
constexpr const char* RULER = "------------------------------------------------------------";

void message(const std::string& text)
{
    qDebug("%s", text.c_str());
}

void waitForKey(std::istream& keys)
{
    keys.get();
}

std::string joinForTrace(int argc, char** argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i)
    {
        line += argv[i] ? argv[i] : "";
        line += ' ';
    }
    if (line.size() > CQrxOptions::COMMAND_LINE_BUFFER - 1)
        line.resize(CQrxOptions::COMMAND_LINE_BUFFER - 1);
    return line;
}

std::string optionBlock(const char* title, const char* debugLine)
{
    return std::string(title) + "\n\t[-name \"QRX process name\" Name of the QRX process]" + debugLine +
           "\n\t                          1=Trans, 2=Sig, 4=Job, 8=Data, 16=Timers, 31=All]"
           "\n\t[-logfile \"file name\"     Use to log to file]"
           "\n\t[-noconsole               Use to turn off logging to console]"
           "\n\t[-soundertype arg         Arg is: 1=VX, 2=GPS, 3=ZB, 4=New datagramformat, 0=Unknown]";
}

std::string hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}
} // namespace

std::string CQrxOptions::usageBlock()
{
    return optionBlock("\nUsage:", "\n\t[-debug arg               Arg is sum of selected choices:");
}

std::string CQrxOptions::helpBlock()
{
    return optionBlock("\nUsage for debug:", "\n\t[-debug arg               Arg sum of selected elem:");
}

bool CQrxOptions::read(int argc, char** argv, std::istream& keys)
{
    m_strCommandLine = joinForTrace(argc, argv);
    int errors = 0;
    errors += readName(argc, argv);
    errors += readDebugMask(argc, argv);
    errors += readLogFile(argc, argv);
    errors += readNoConsole(argc, argv);
    errors += readHelp(argc, argv, keys);
    if (errors > 0)
    {
        message(usageBlock() + "\n");
        if (m_ucDebugMask != 0)
        {
            message(PRESS_A_KEY);
            waitForKey(keys);
        }
        return false;
    }
    echo();
    return true;
}

int CQrxOptions::readName(int argc, char** argv)
{
    char* name = nullptr;
    const int result = ReadArg(argc, argv, "-name %s", &name);
    m_strProcessName = (result == 2 && name != nullptr) ? name : DEFAULT_NAME;
    if (result != 0)
        return 0;
    message("         Error in argument: -name failed.  ");
    return 1;
}

int CQrxOptions::readDebugMask(int argc, char** argv)
{
    char mask = 0;
    const int result = ReadArg(argc, argv, "-debug %c", &mask);
    m_ucDebugMask = result == 2 ? static_cast<std::uint8_t>(mask) : 0;
    if (result != 0)
        return 0;
    message("         Error in argument: -debug option failed.  ");
    return 1;
}

int CQrxOptions::readLogFile(int argc, char** argv)
{
    char* file = nullptr;
    const int result = ReadArg(argc, argv, "-logfile %s", &file);
    if (result == 2 && file != nullptr)
    {
        m_strLogFile = file;
    }
    else
    {
        const char* fromEnvironment = std::getenv("QRX_LOGNAME");
        m_strLogFile = fromEnvironment ? fromEnvironment : DEFAULT_LOG_FILE;
    }
    if (result != 0)
        return 0;
    message("         Error in argument: -logfile option failed.  ");
    return 1;
}

int CQrxOptions::readNoConsole(int argc, char** argv)
{
    const int result = ReadArg(argc, argv, "-noconsole");
    m_bNoConsole = result != 1;
    if (result != 0)
        return 0;
    message("         Error in argument: -noconsole option failed.");
    return 1;
}

int CQrxOptions::readHelp(int argc, char** argv, std::istream& keys)
{
    const int result = ReadArg(argc, argv, "-help");
    if (result == 2)
    {
        message(helpBlock() + PRESS_A_KEY);
        waitForKey(keys);
    }
    if (result != 0)
        return 0;
    message("         Error in argument: -help option failed.");
    return 1;
}

void CQrxOptions::echo() const
{
    message("");
    message(RULER);
    message("- Command Line Options (default values if not set)");
    message(RULER);
    message("- Process Name              : " + m_strProcessName);
    message("- Debug                     : " + hex(m_ucDebugMask));
    message("- Log file                  : " + m_strLogFile);
    message(std::string("- noconsole                 : ") + (m_bNoConsole ? "1" : "0"));
    message("- soundertype               : 4 1=VX, 2=GPS, 3=ZB, 4=New datagramformat, O=Unknown");
    message(RULER);
}
