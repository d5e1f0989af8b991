#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

// The qrx program under measurement: a suite of its own (database, settings, drive D:) in a
// temporary folder, started as a child process and driven through its command socket. The
// state queries ("$VLORV,3") are answered on its sounder's state port, which this object holds.
class CQrxProcess
{
public:
    struct tagOptions
    {
        std::string qrxBinary;
        bool tcp = false;  // the link over TCP to 127.0.0.1:13130-13132, else UDP on 127.0.0.1:udpPort
        int udpPort = 0;
        int model = 2043;  // a model of no family of its own: its own local ports
        int serial = 33;
    };

    explicit CQrxProcess(const tagOptions& options);
    ~CQrxProcess();
    CQrxProcess(const CQrxProcess&) = delete;
    CQrxProcess& operator=(const CQrxProcess&) = delete;

    // Starts qrx, reads the database and turns water-column logging on. Throws on failure.
    void start();

    // "$VLORV,1": prepares line `line`; it begins on the parameter datagrams that come next.
    void prepareLine(int line);
    // Waits until qrx has used no CPU for a while: what came in is logged.
    void waitIdle();
    // "$VLORV,7": closes the line file.
    void stopPinging();
    // The local path of line `line`'s file.
    std::string lineFile(int line) const;

    pid_t pid() const { return m_pid; }
    // CPU seconds (user + system) qrx has used so far.
    double cpuSeconds() const;
    // The program's log so far: its WARN and ERROR lines.
    std::string log() const;
    // From the log: the datagrams counted so far that came before a first file began (routed
    // and written nowhere), and those dropped at the receive queues' bound.
    static std::uint64_t unloggedInAll(const std::string& log);
    static std::uint64_t queueDrops(const std::string& log);

    // Resets the peak of resident memory; peakMB reads it, residentMB the current value.
    void resetPeak() const;
    double peakMB() const;
    double residentMB() const;

private:
    void command(const std::string& text) const;
    // Asks the logging state until it reads `state` ('0' or '1').
    void waitLoggingState(char state) const;
    double statusMB(const char* field) const;

    tagOptions m_options;
    std::string m_root;
    pid_t m_pid = -1;
    int m_stateSocket = -1;
};
