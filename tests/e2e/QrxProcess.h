#pragma once
// Running the qrx binary as the suite does: a settings folder of its own with the log4cplus
// configuration of the run, the suite's watchdog service on its fixed port, the process started
// with its own environment and ended as the operating system ends it.

#include "tests/support/TestFiles.h"
#include "tests/support/WaitFor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qrxe2e
{
namespace fs = std::filesystem;
constexpr int WATCHDOG_PORT = 33455;
constexpr auto DEADLINE = std::chrono::seconds(30);

// The suite's watchdog service on its fixed port. Other qrx processes of this host may send to
// it too: receive() takes only the texts the caller asks for.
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
        // The port is the host's: a test of another build on this host may hold it for a while.
        m_bound = qrxtest::waitFor([&] { return bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0; },
                                   std::chrono::seconds(120), std::chrono::milliseconds(50));
    }
    ~WatchdogService() { close(m_fd); }
    WatchdogService(const WatchdogService&) = delete;
    WatchdogService& operator=(const WatchdogService&) = delete;
    bool bound() const { return m_bound; }

    // The next text that `wanted` accepts, or empty after the deadline.
    std::string receive(const std::function<bool(const std::string&)>& wanted,
                        std::chrono::steady_clock::duration deadline = DEADLINE)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p = {m_fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1)
                return std::string();
            char buffer[2048];
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            const std::string text = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
            if (wanted(text))
                return text;
        }
    }

    // The next join text of the program at `binary`.
    std::string receiveJoin(const std::string& binary)
    {
        return receive([&](const std::string& text)
                       { return text.rfind("$VLWDG,1,", 0) == 0 && text.find(",QRX," + binary) != std::string::npos; });
    }

    // The next leave text with the client id `id`.
    std::string receiveLeave(const std::string& id)
    {
        return receive([&](const std::string& text) { return text == "$VLWDG,2," + id + "\n"; });
    }

    // The client id of a join text; empty when it has none.
    static std::string idOf(const std::string& join)
    {
        const std::string head = "$VLWDG,1,";
        if (join.rfind(head, 0) != 0)
            return std::string();
        const std::string id = join.substr(head.size(), join.find(',', head.size()) - head.size());
        return id.find_first_not_of("0123456789") == std::string::npos ? id : std::string();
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
        m_root = qrxtest::makeTempFolder("qrx-e2e");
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
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    fs::path settingsDir() const { return m_root / "Norvane" / "orv"; }
    fs::path logFile() const { return m_root / "qrx.log"; }
    fs::path errorFile() const { return m_root / "stderr.txt"; }
    const fs::path& root() const { return m_root; }

    std::string log() const { return qrxtest::readFile(logFile()); }
    std::string errors() const { return qrxtest::readFile(errorFile()); }

private:
    fs::path m_root;
};

// The environment of this process with the given entries set; the others pass unchanged.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& entries)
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

// How a started program's standard streams are connected.
struct SpawnStreams
{
    int input = -1;         // a descriptor for standard input; -1: /dev/null
    std::string errorFile;  // standard error into this file; empty: inherited
};

// Starts program with its arguments and environment.
inline pid_t spawn(const std::string& program, std::vector<std::string> args, std::vector<std::string> env,
                   const SpawnStreams& streams = {})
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
    if (streams.input >= 0)
        posix_spawn_file_actions_adddup2(&actions, streams.input, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!streams.errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, streams.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The exit status, or -1 when the process did not end before the deadline (it is then killed);
// a process ended by a signal gives -1000 - the signal.
inline int waitForExit(pid_t pid)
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

// Whether the process is still running (not yet ended, not reaped).
inline bool running(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

inline bool waitForText(const std::function<std::string()>& read, const std::string& text)
{
    return qrxtest::waitFor([&] { return read().find(text) != std::string::npos; }, DEADLINE,
                            std::chrono::milliseconds(20));
}

inline bool waitForLog(const ProgramFolder& folder, const std::string& text)
{
    return waitForText([&] { return folder.log(); }, text);
}

// The environment of a run: its own settings folder; with a suite database made by the fixture
// tool (qrx-suitedb in the settings folder), or with no data source at all. `extra` entries
// ("NAME=value") come on top and replace those of the same name.
inline std::vector<std::string> runEnvironment(const ProgramFolder& folder, bool suiteDatabase,
                                               const std::vector<std::string>& extra = {})
{
    std::vector<std::string> defaults = {"ProgramData=" + folder.root().string(), "QT_QPA_PLATFORM=offscreen",
                                         "XDG_RUNTIME_DIR=" + folder.root().string()};
    if (suiteDatabase)
    {
        defaults.push_back("ODBCSYSINI=" + folder.settingsDir().string());
        defaults.push_back("ODBCINI=" + (folder.settingsDir() / "odbc.ini").string());
    }
    else
    {
        defaults.push_back("ODBCSYSINI=" + folder.root().string()); // no data source
        defaults.push_back("ODBCINI=" + (folder.root() / "odbc.ini").string());
    }
    std::vector<std::string> own = extra;
    for (const std::string& entry : defaults)
    {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& e : extra)
            replaced = replaced || e.rfind(name, 0) == 0;
        if (!replaced)
            own.push_back(entry);
    }
    return environmentWith(own);
}

} // namespace qrxe2e
