// Starts the qrx binary as the suite does and ends it as the operating system does.
#include "tests/support/TestFiles.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
namespace fs = std::filesystem;
constexpr int WATCHDOG_PORT = 33455;
constexpr auto DEADLINE = std::chrono::seconds(30);

// The suite's watchdog service on its fixed port.
class WatchdogService
{
public:
    WatchdogService()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(WATCHDOG_PORT);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~WatchdogService() { close(m_fd); }
    bool bound() const { return m_bound; }

    // The next text, or empty after the deadline.
    std::string receive()
    {
        pollfd p = {m_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(DEADLINE).count())) != 1)
            return std::string();
        char buffer[2048];
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};

// A settings folder of its own (ProgramData), with the log4cplus configuration of the run.
class ProgramFolder
{
public:
    ProgramFolder()
    {
        char pattern[] = "/tmp/qrx-e2e-XXXXXX";
        m_root = mkdtemp(pattern);
        fs::create_directories(settingsDir());
        std::ofstream config(settingsDir() / "log4cplus_configureQRX.ini");
        config << "log4cplus.rootLogger=DEBUG, FILE\n"
                  "log4cplus.appender.FILE=log4cplus::FileAppender\n"
                  "log4cplus.appender.FILE.File="
               << logFile().string()
               << "\n"
                  "log4cplus.appender.FILE.layout=log4cplus::PatternLayout\n"
                  "log4cplus.appender.FILE.layout.ConversionPattern=%-5p [%c] %m%n\n";
    }
    ~ProgramFolder() { fs::remove_all(m_root); }

    fs::path settingsDir() const { return m_root / "Norvane" / "orv"; }
    fs::path logFile() const { return m_root / "qrx.log"; }
    const fs::path& root() const { return m_root; }

    std::string log() const { return qrxtest::readFile(logFile()); }

private:
    fs::path m_root;
};

// The environment of this process with the given entries set; the others pass unchanged.
std::vector<std::string> environmentWith(const std::vector<std::string>& entries)
{
    std::vector<std::string> env = entries;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& own : entries)
            replaced = replaced || own.rfind(name, 0) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    return env;
}

// Starts program with its arguments and environment, standard input empty.
pid_t spawn(const std::string& program, std::vector<std::string> args, std::vector<std::string> env)
{
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The exit status, or -1 when the process did not end before the deadline (it is then killed).
int waitForExit(pid_t pid)
{
    const auto end = std::chrono::steady_clock::now() + DEADLINE;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > end)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
}

bool waitForLog(const ProgramFolder& folder, const std::string& text)
{
    return qrxtest::waitFor([&] { return folder.log().find(text) != std::string::npos; }, DEADLINE,
                            std::chrono::milliseconds(20));
}

// The environment of a run: its own settings folder; with a suite database made by the fixture tool.
std::vector<std::string> runEnvironment(const ProgramFolder& folder, bool suiteDatabase)
{
    std::vector<std::string> own = {"ProgramData=" + folder.root().string(), "QT_QPA_PLATFORM=offscreen",
                                    "XDG_RUNTIME_DIR=" + folder.root().string()};
    if (suiteDatabase)
    {
        own.push_back("ODBCSYSINI=" + folder.settingsDir().string());
        own.push_back("ODBCINI=" + (folder.settingsDir() / "odbc.ini").string());
    }
    else
    {
        own.push_back("ODBCSYSINI=" + folder.root().string()); // no data source
        own.push_back("ODBCINI=" + (folder.root() / "odbc.ini").string());
    }
    return environmentWith(own);
}

struct ProgramRun
{
    const char* name;
    std::vector<std::string> options;
    int signal;
    std::string watchdogArgs; // the command line in the join text after the program path
    bool traced;              // with a trace mask diagnostic messages reach the logger "QRX"
    bool suiteDatabase;
};

void PrintTo(const ProgramRun& run, std::ostream* out)
{
    *out << run.name;
}

class QrxProgram : public testing::TestWithParam<ProgramRun>
{
};

TEST_P(QrxProgram, StartsJoinsTheWatchdogAndEndsCleanlyOnASignal)
{
    const ProgramRun& run = GetParam();
    WatchdogService watchdog;
    ASSERT_TRUE(watchdog.bound()) << "port " << WATCHDOG_PORT << " is taken";
    ProgramFolder folder;

    if (run.suiteDatabase)
    {
        ASSERT_EQ(
            waitForExit(spawn(QRX_SUITEDB_BINARY, {folder.settingsDir().string()}, environmentWith({}))), 0);
    }
    const pid_t pid = spawn(QRX_BINARY, run.options, runEnvironment(folder, run.suiteDatabase));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitForLog(folder, "INFO  [QRX] Start QRX\n")) << folder.log();

    const std::string join = watchdog.receive();
    const std::string head = "$VLWDG,1,";
    ASSERT_EQ(join.rfind(head, 0), 0u) << join;
    const std::string id = join.substr(head.size(), join.find(',', head.size()) - head.size());
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << join;
    EXPECT_EQ(join, head + id + ",20,QRX," + QRX_BINARY + run.watchdogArgs + ",0,Running*aa\n");

    ASSERT_EQ(kill(pid, run.signal), 0);
    const int status = waitForExit(pid);
    EXPECT_EQ(status, 0) << folder.log();
    EXPECT_EQ(watchdog.receive(), "$VLWDG,2," + id + "\n");
    if (run.traced && run.suiteDatabase)
    {
        // The fixture's version row, not the empty answer of an unconnected database.
        EXPECT_NE(folder.log().find("DATABASE INFO: ver. "), std::string::npos) << folder.log();
        EXPECT_EQ(folder.log().find("DATABASE INFO: ver. 0, proc. \n"), std::string::npos) << folder.log();
    }
    const bool signalsTraced = std::find(run.options.begin(), run.options.end(), "3") != run.options.end();
    if (signalsTraced)
    {
        // The signal took the orderly path: the suite's terminate command through the state machine
        // (whose terminate job shuts the loggers down, so nothing after it reaches the log).
        EXPECT_NE(folder.log().find("S: VLORV_24"), std::string::npos) << folder.log();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, QrxProgram,
    testing::Values(ProgramRun{"TraceMaskSigterm",
                               {"-name", "QRX_T1", "-debug", "3"},
                               SIGTERM,
                               "~-name~QRX_T1~-debug~3",
                               true,
                               true},
                    ProgramRun{"NoMaskSigint", {"-name", "QRX_T2"}, SIGINT, "~-name~QRX_T2", false, false},
                    ProgramRun{"HelpAtEndOfInput",
                               {"-help", "-name", "QRX_T3", "-debug", "1"},
                               SIGTERM,
                               "~-help~-name~QRX_T3~-debug~1",
                               true,
                               false}),
    [](const testing::TestParamInfo<ProgramRun>& info) { return std::string(info.param.name); });
} // namespace
