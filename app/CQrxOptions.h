#pragma once

#include <cstdint>
#include <istream>
#include <string>

// The program's command line: qrx -name <process name> [-debug <mask>] [-noconsole]
// [-logfile <file>] [-help]. Reads, checks and echoes the options; every message goes to the Qt
// message logger at debug level.
class CQrxOptions
{
public:
    static constexpr std::size_t COMMAND_LINE_BUFFER = 1000;

    // Reads the options. "-help" writes the help block and waits for one character from keys;
    // an error writes the usage block (and, with a trace mask, waits for a character too).
    // Returns false on an error: the caller then starts nothing.
    bool read(int argc, char** argv, std::istream& keys);

    const std::string& processName() const { return m_strProcessName; }
    std::uint8_t debugMask() const { return m_ucDebugMask; }
    const std::string& logFile() const { return m_strLogFile; }
    bool noConsole() const { return m_bNoConsole; }
    // Each argument followed by one blank, cut to the 1000-character buffer of the trace.
    const std::string& commandLine() const { return m_strCommandLine; }

    static std::string usageBlock();
    static std::string helpBlock();

private:
    int readName(int argc, char** argv);
    int readDebugMask(int argc, char** argv);
    int readLogFile(int argc, char** argv);
    int readNoConsole(int argc, char** argv);
    int readHelp(int argc, char** argv, std::istream& keys);
    void echo() const;

    std::string m_strProcessName;
    std::uint8_t m_ucDebugMask = 0;
    std::string m_strLogFile;
    bool m_bNoConsole = false;
    std::string m_strCommandLine;
};
