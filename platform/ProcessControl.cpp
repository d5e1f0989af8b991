#include "platform/ProcessControl.h"

#include "platform/ThreadName.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

extern char** environ;

namespace platform
{
namespace
{

// Called through syscall(2): the C++ declarations of this glibc's <sys/pidfd.h> lack C linkage.
int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool signalPidfd(int pidfd, int signal)
{
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

void closePidfd(int pidfd)
{
    if (pidfd >= 0)
        ::close(pidfd);
}

// The children we started. One reaper thread waits on their pidfds and reaps each one that ends,
// under the lock: a process id found in the table is never a recycled one, so signalling it is safe.
class CChildRegistry
{
public:
    static CChildRegistry& instance()
    {
        static CChildRegistry registry;
        return registry;
    }

    ~CChildRegistry()
    {
        if (m_reaper.joinable())
        {
            m_stop = true;
            wake();
            m_reaper.join();
        }
        for (auto& [pid, fd] : m_children)
            closePidfd(fd);
        ::close(m_wakeFd);
    }

    void add(pid_t pid)
    {
        // Without a pidfd (-1) the child is still held; it is then reaped on the next wake-up.
        const int fd = openPidfd(pid);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_children[pid] = fd;
        if (!m_reaper.joinable())
            m_reaper = std::thread([this] { reapLoop(); });
        wake();
    }

    int kill(pid_t pid)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_children.find(pid);
        if (it == m_children.end())
            return 0;
        const bool signalled = it->second >= 0 ? signalPidfd(it->second, SIGKILL) : ::kill(pid, SIGKILL) == 0;
        return signalled ? 1 : 0;
    }

    bool contains(pid_t pid)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_children.count(pid) != 0;
    }

private:
    CChildRegistry() : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    void wake()
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }

    std::vector<pollfd> watchList()
    {
        std::vector<pollfd> fds{{m_wakeFd, POLLIN, 0}};
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [pid, fd] : m_children)
            fds.push_back({fd, POLLIN, 0}); // poll skips a negative fd
        return fds;
    }

    void reapEnded()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_children.begin(); it != m_children.end();)
        {
            if (::waitpid(it->first, nullptr, WNOHANG) != 0)
            {
                closePidfd(it->second);
                it = m_children.erase(it);
            }
            else
                ++it;
        }
    }

    void reapLoop()
    {
        nameThisThread("child-reaper");
        while (!m_stop)
        {
            std::vector<pollfd> fds = watchList();
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents & POLLIN)
            {
                uint64_t count;
                [[maybe_unused]] ssize_t n = ::read(m_wakeFd, &count, sizeof count);
            }
            reapEnded();
        }
    }

    std::mutex m_mutex;                        // guards m_children
    std::unordered_map<pid_t, int> m_children; // process id -> pidfd, -1 when none could be opened
    int m_wakeFd;
    std::atomic<bool> m_stop{false};
    std::thread m_reaper;
};

// File actions and attributes of one spawn, released on every path.
class CSpawnSetup
{
public:
    CSpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~CSpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    CSpawnSetup(const CSpawnSetup&) = delete;
    CSpawnSetup& operator=(const CSpawnSetup&) = delete;

    bool prepare(const std::string& workDir)
    {
        // The child starts with default signal handling (we ignore SIGPIPE) and an empty mask.
        sigset_t defaults, mask;
        sigfillset(&defaults);
        sigdelset(&defaults, SIGKILL);
        sigdelset(&defaults, SIGSTOP);
        sigemptyset(&mask);
        if (posix_spawnattr_setsigdefault(&attr, &defaults) != 0 ||
            posix_spawnattr_setsigmask(&attr, &mask) != 0 ||
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) != 0)
            return false;
        if (posix_spawn_file_actions_addclosefrom_np(&actions, 3) != 0)
            return false;
        return workDir.empty() || posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str()) == 0;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

} // namespace

int launchProcess(const std::vector<std::string>& argv, const std::string& workDir)
{
    if (argv.empty() || argv.front().empty())
        return -1;
    CSpawnSetup setup;
    if (!setup.prepare(workDir))
        return -1;

    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ) != 0)
        return -1;
    CChildRegistry::instance().add(pid);
    return pid;
}

int killProcess(int processId)
{
    if (processId <= 0)
        return 0;
    return CChildRegistry::instance().kill(processId);
}

bool isRunningChild(int processId)
{
    return processId > 0 && CChildRegistry::instance().contains(processId);
}

} // namespace platform
