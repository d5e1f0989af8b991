#include "platform/ExitHook.h"

#include <cstdio>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace platform
{
namespace
{
struct FlushHooks
{
    std::recursive_mutex lock; // guards hooks and done; a hook may exit immediately itself
    std::vector<std::function<void()>> hooks;
    bool done = false;
};

// Never destroyed: a late immediate exit may run while static destructors run elsewhere.
FlushHooks& flushHooks()
{
    static FlushHooks* hooks = new FlushHooks;
    return *hooks;
}
} // namespace

void registerFlushHook(std::function<void()> hook)
{
    FlushHooks& h = flushHooks();
    std::lock_guard<std::recursive_mutex> guard(h.lock);
    h.hooks.push_back(std::move(hook));
}

void runFlushHookOnce()
{
    FlushHooks& h = flushHooks();
    std::lock_guard<std::recursive_mutex> guard(h.lock);
    if (h.done)
        return;
    h.done = true;
    for (auto it = h.hooks.rbegin(); it != h.hooks.rend(); ++it)
    {
        try
        {
            (*it)();
        }
        catch (...)
        {
            // A failing hook must not keep the others from flushing.
        }
    }
    // Not fflush(nullptr): that locks every stream, standard input too, which a thread blocked
    // reading a key holds.
    std::fflush(stdout);
    std::fflush(stderr);
}

void exitImmediately(int code)
{
    runFlushHookOnce();
    _exit(code);
}

} // namespace platform
