#include "bench/CQrxProcess.h"

#include "tools/qrx-suitedb/CSuiteDbBuilder.h"
#include "util/Utils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;

int boundUdpSocket(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
    const timeval timeout{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
    {
        ::close(fd);
        throw std::runtime_error("cannot bind the state port " + std::to_string(port));
    }
    return fd;
}

bool udpPortTaken(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return taken;
}

template <class Condition> void waitUntil(Condition done, const char* what)
{
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error(std::string("qrx: timed out waiting for ") + what);
        std::this_thread::sleep_for(10ms);
    }
}
} // namespace

CQrxProcess::CQrxProcess(const tagOptions& options) : m_options(options)
{
    char pattern[] = "/tmp/qrx-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp");
    m_root = pattern;
    std::filesystem::create_directories(m_root + "/d/bench");
}

CQrxProcess::~CQrxProcess()
{
    if (m_pid > 0)
    {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    if (m_stateSocket >= 0)
        ::close(m_stateSocket);
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void CQrxProcess::start()
{
    const std::string settings = m_root + "/Norvane/orv";
    suitedb::tagSuiteDbOptions suite;
    suite.processName = "QRX_BENCH";
    suite.modelCode = m_options.model;
    suite.serialNumber = m_options.serial;
    suite.mcastGroup = "127.0.0.1";
    suite.mcastPort = m_options.udpPort;
    suite.tokens = {{"FANEX_DISABLE", 2, "1", ""},
                    {"INST_PARAM_PU_WATERCOLUMN_LOG_SEP", 2, "0", ""},
                    {"QRX_PU_TCP", 2, m_options.tcp ? "1" : "0", ""}};
    const suitedb::tagSuiteDbFiles files = suitedb::CSuiteDbBuilder(suite).create(settings);
    std::ofstream(settings + "/log4cplus_configureQRX.ini")
        << "log4cplus.rootLogger=WARN, LOG\n"
           "log4cplus.appender.LOG=log4cplus::FileAppender\n"
           "log4cplus.appender.LOG.File="
        << m_root << "/qrx.log\n"
        << "log4cplus.appender.LOG.layout=log4cplus::PatternLayout\n"
           "log4cplus.appender.LOG.layout.ConversionPattern=%-5p [%c] %m%n\n";
    suitedb::CSuiteDbBuilder::applyEnvironment(files);
    ::setenv("ProgramData", m_root.c_str(), 1);
    ::setenv("QRX_TEMP_DIR", m_root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", m_root.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QRX_DRIVE_D", (m_root + "/d").c_str(), 1);
    ::setenv("QRX_PROCESSLINE_PROGRAM", "/bin/true", 1);

    m_stateSocket = boundUdpSocket(sounderPort(m_options.model, m_options.serial, 3));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = m_root + "/qrx.out";
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string name = "QRX_BENCH";
    std::vector<char*> argv = {const_cast<char*>(m_options.qrxBinary.c_str()), const_cast<char*>("-name"),
                               name.data(), nullptr};
    const int rc = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + m_options.qrxBinary);

    waitUntil([&] { return udpPortTaken(sounderPort(m_options.model, m_options.serial, 1)); }, "its command socket");
    command("$VLORV,6");
    waitLoggingState('0');
    command("$VLORV,60,S:1");
}

void CQrxProcess::command(const std::string& text) const
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(sounderPort(m_options.model, m_options.serial, 1));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    const std::string line = text + "\n\r";
    ::sendto(fd, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
}

void CQrxProcess::waitLoggingState(char state) const
{
    const std::string reply = std::string("$VLORV,4,") + state;
    waitUntil(
        [&] {
            command("$VLORV,3");
            char buffer[256];
            const ssize_t got = ::recv(m_stateSocket, buffer, sizeof buffer, 0);
            return got > 0 && std::string(buffer, static_cast<size_t>(got)).rfind(reply, 0) == 0;
        },
        "its logging state");
}

void CQrxProcess::prepareLine(int line)
{
    char text[64];
    std::snprintf(text, sizeof text, "$VLORV,1,%d,D:\\bench\\%04d_L.vlall", line, line);
    command(text);
    waitLoggingState('1');
}

void CQrxProcess::waitIdle()
{
    double before = cpuSeconds();
    int quiet = 0;
    waitUntil(
        [&] {
            std::this_thread::sleep_for(100ms);
            const double now = cpuSeconds();
            quiet = now - before < 0.002 ? quiet + 1 : 0;
            before = now;
            return quiet >= 3;
        },
        "it to finish logging");
}

void CQrxProcess::stopPinging()
{
    command("$VLORV,7");
    waitLoggingState('0');
}

std::string CQrxProcess::lineFile(int line) const
{
    char name[32];
    std::snprintf(name, sizeof name, "/d/bench/%04d_L.vlall_frag", line);
    return m_root + name;
}

double CQrxProcess::cpuSeconds() const
{
    std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field; ++i)
        if (i == 14 || i == 15) // utime, stime
            ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string CQrxProcess::log() const
{
    std::ifstream in(m_root + "/qrx.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

namespace
{
// The number that the last match of `pattern` (one group) in `log` holds; 0 without a match.
std::uint64_t lastCount(const std::string& log, const std::regex& pattern)
{
    std::uint64_t count = 0;
    for (auto match = std::sregex_iterator(log.begin(), log.end(), pattern); match != std::sregex_iterator();
         ++match)
        count = std::stoull((*match)[1].str());
    return count;
}
} // namespace

std::uint64_t CQrxProcess::unloggedInAll(const std::string& log)
{
    static const std::regex pattern(
        "Received while the first file was prepared, routed and not logged: ([0-9]+) "
        "datagrams in all");
    return lastCount(log, pattern);
}

std::uint64_t CQrxProcess::queueDrops(const std::string& log)
{
    static const std::regex pattern(
        "Receive queues full \\(limit [0-9]+ bytes\\): ([0-9]+) datagrams dropped");
    return lastCount(log, pattern);
}

void CQrxProcess::resetPeak() const
{
    std::ofstream("/proc/" + std::to_string(m_pid) + "/clear_refs") << "5";
}

double CQrxProcess::peakMB() const
{
    return statusMB("VmHWM:");
}

double CQrxProcess::residentMB() const
{
    return statusMB("VmRSS:");
}

double CQrxProcess::statusMB(const char* field) const
{
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return 0;
}
