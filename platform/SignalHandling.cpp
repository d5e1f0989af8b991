#include "platform/SignalHandling.h"

#include "platform/ThreadName.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace platform
{
namespace
{
// The handler writes the signal number into a pipe; the watcher thread reads it and runs the
// callback outside signal context. A 0 byte stops the watcher.
constexpr char STOP_WATCHER = 0;

std::atomic<int> g_pipeWrite{-1};

struct Watcher
{
    std::mutex lock; // guards every member
    std::function<void(int)> onTerminate;
    std::thread thread;
    int pipeRead = -1;
};

Watcher& watcher()
{
    static Watcher* w = new Watcher; // never destroyed: signals may arrive during static teardown
    return *w;
}

struct Listeners
{
    // Guards the map, and is held while the listeners run, so a removal waits for a call under way.
    std::mutex lock;
    std::map<int, std::function<void(int)>> byId;
    int nextId = 1;
};

Listeners& listeners()
{
    static Listeners* l = new Listeners; // never destroyed, as the watcher
    return *l;
}

void notifyListeners(int signo)
{
    Listeners& l = listeners();
    std::lock_guard<std::mutex> guard(l.lock);
    for (const auto& entry : l.byId)
        entry.second(signo);
}

extern "C" void onSignal(int signo)
{
    const int savedErrno = errno;
    const int fd = g_pipeWrite.load();
    if (fd >= 0)
    {
        const char byte = static_cast<char>(signo);
        [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
    }
    errno = savedErrno;
}

void watch(int pipeRead)
{
    nameThisThread("signals");
    for (;;)
    {
        char byte = STOP_WATCHER;
        const ssize_t n = read(pipeRead, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || byte == STOP_WATCHER)
            return;
        const int signo = static_cast<unsigned char>(byte);
        notifyListeners(signo);
        std::function<void(int)> callback;
        {
            std::lock_guard<std::mutex> guard(watcher().lock);
            callback = watcher().onTerminate;
        }
        if (callback)
            callback(signo);
    }
}

void setAction(int signo, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signo, &action, nullptr);
}
} // namespace

void installTerminationHandler(std::function<void(int)> onTerminate)
{
    Watcher& w = watcher();
    std::lock_guard<std::mutex> guard(w.lock);
    w.onTerminate = std::move(onTerminate);
    std::signal(SIGPIPE, SIG_IGN);
    if (!w.thread.joinable())
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        fcntl(fds[1], F_SETFL, O_NONBLOCK); // the handler must never block
        w.pipeRead = fds[0];
        g_pipeWrite.store(fds[1]);
        w.thread = std::thread(watch, fds[0]);
    }
    setAction(SIGINT, onSignal);
    setAction(SIGTERM, onSignal);
}

void removeTerminationHandler()
{
    Watcher& w = watcher();
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(w.lock);
        setAction(SIGINT, SIG_DFL);
        setAction(SIGTERM, SIG_DFL);
        w.onTerminate = nullptr;
        thread = std::move(w.thread);
    }
    const int fd = g_pipeWrite.exchange(-1);
    if (fd >= 0)
    {
        const char stop = STOP_WATCHER;
        [[maybe_unused]] const ssize_t n = write(fd, &stop, 1);
    }
    if (thread.joinable())
        thread.join();
    if (fd >= 0)
        close(fd);
    std::lock_guard<std::mutex> guard(w.lock);
    if (w.pipeRead >= 0)
    {
        close(w.pipeRead);
        w.pipeRead = -1;
    }
}

int addTerminationListener(std::function<void(int)> listener)
{
    Listeners& l = listeners();
    std::lock_guard<std::mutex> guard(l.lock);
    const int id = l.nextId++;
    l.byId.emplace(id, std::move(listener));
    return id;
}

void removeTerminationListener(int id)
{
    Listeners& l = listeners();
    std::lock_guard<std::mutex> guard(l.lock);
    l.byId.erase(id);
}

} // namespace platform
