#pragma once
// Helpers of the controller tests: a settings folder of their own, a token cache, a UDP
// listener on a free loopback port, and a controller whose jobs a test can watch or replace.

#include "controller/CVXControl.h"
#include "tests/support/PortLease.h"
#include "tests/support/ScopedEnv.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ctltest
{

using namespace std::chrono_literals;

// A temporary folder as ProgramData and QRX_TEMP_DIR, with the settings folder in it. Create it
// before anything reads the settings or the token store: the process's token store is built anew
// on it, and again after it (the variables are put back as they were).
class TempSuite
{
public:
    TempSuite();
    ~TempSuite();
    TempSuite(const TempSuite&) = delete;
    TempSuite& operator=(const TempSuite&) = delete;

    const std::string& root() const { return m_root; }
    std::string settingsDir() const;

    // Writes the token cache ORVTokens.json with integer and text tokens.
    void writeTokens(const std::map<std::string, int>& ints,
                     const std::map<std::string, std::string>& texts = {}) const;

private:
    static std::string makeRoot();

    std::string m_root;
    qrxtest::ScopedEnv m_programData;
    qrxtest::ScopedEnv m_tempDir;
    // The main application's own settings (the remote-vessel switch) stay inside the folder too.
    qrxtest::ScopedEnv m_configHome;
};

// A Qt application object for the tests that need one (token database, settings).
void ensureQtApplication();

// Polls `condition` until it holds or the deadline passes.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// A UDP socket on 127.0.0.1: a free port, or a fixed one (shared with address reuse).
class UdpListener
{
public:
    explicit UdpListener(uint16_t fixedPort = 0);
    uint16_t port() const;
    // The next datagram, or nothing when none arrives in time.
    std::optional<std::string> receive(std::chrono::milliseconds timeout = 5s);
    // The next datagram that begins with `prefix`; others are skipped.
    std::optional<std::string> receive(const std::string& prefix, std::chrono::milliseconds timeout);

private:
    boost::asio::io_context m_io;
    boost::asio::ip::udp::socket m_socket;
};

using qrxtest::udpPortBound;

// The pid_list rows of "FANEX" in a suite database file; none when it cannot be read.
std::vector<int> fanexPidRows(const std::string& database);

// The pid of the database's one "FANEX" row, once there is just one and `accept` (if given) takes
// it; 0 when none comes in time. Each look reads the rows once: the program changes them as it runs.
int soleFanexRow(const std::string& database, const std::function<bool(int)>& accept = {},
                 std::chrono::milliseconds timeout = 30s);

// A controller that never runs the real start-up unless told to, and records every job it
// enters. Jobs whose names are in `realJobs` run; all others are taken over (their signals
// are dropped by the engine).
class TestControl : public CVXControl
{
public:
    explicit TestControl(const char* name = "QRX_TEST", std::set<std::string> realJobs = {});
    ~TestControl() override;

    using CApplFsm<CVXControl, CORVSignal>::fsmStep;
    using CVXControl::commandSocketParser;
    using CVXControl::createIoContexts;
    using CVXControl::fillRoutes;
    using CVXControl::makeQDatagram;
    using CVXControl::openCommandSocket;
    using CVXControl::openSendSocket;
    using CVXControl::routes;
    using CVXControl::routeSignal;
    using CVXControl::routeText;
    using CVXControl::startNetworkThreads;
    using CVXControl::additionalLogIds;
    using CVXControl::waterColumnIds;
    using CVXControl::m_bStaveDisplay;
    using CVXControl::m_bStaveLog;
    using CVXControl::m_bWcDisplay;
    using CVXControl::m_bWcLog;
    using CVXControl::m_iModelCode;
    using CVXControl::m_iRequestPort;
    using CVXControl::m_iSerialNumber;
    using CVXControl::m_nLineCnt;
    using CVXControl::m_pDatagramSubscriber;
    using CVXControl::m_strSurveyName;
    using CVXControl::m_strSurveyComment;
    using CVXControl::m_strLastDefaultFile;
    using CVXControl::m_strWaterColumnDrive;
    using CVXControl::m_iJumpLimit;
    using CVXControl::m_bJumpCheckOn;
    using CVXControl::m_iMwcQueueSize;
    using CVXControl::m_bInterpolate;
    using CVXControl::m_bForceInterpolation;
    using CVXControl::m_bPartitioned;
    using CVXControl::m_bWriteLogDebug;

    void runInitJob(bool run) { m_bRunInit = run; }
    void InitJob() override;

    std::vector<std::string> jobs() const;
    // How many entries of jobs() are `job`.
    long count(const std::string& job) const;
    void clearJobs();

    // One transition on the calling thread, as the dispatcher runs it; the signal is deleted
    // unless the job kept it. Returns the job names recorded during the step.
    std::vector<std::string> step(int signalId, const std::string& data = "x");

protected:
    bool interceptJob(const char* job, CORVSignal*& signal) override;

private:
    std::set<std::string> m_realJobs;
    bool m_bRunInit = false;
    mutable std::mutex m_mutex; // guards m_jobs
    std::vector<std::string> m_jobs;
};

// A subscriber that records what the controller hands it.
class RecordingSubscriber : public CBaseSubscribe
{
public:
    int sendDatagram(QString type, QByteArray data) override;
    std::vector<std::pair<std::string, std::string>> sent() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_sent;
};

} // namespace ctltest
