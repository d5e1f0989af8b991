#pragma once
// The immediate exits (_exit, no destructors, no exit handlers) first run the flush hooks, which
// write out what buffered streams hold and shut the loggers down. They run at most once.

#include <functional>

namespace platform
{

// Adds a hook; hooks run in the reverse order of registration (the last registered first).
void registerFlushHook(std::function<void()> hook);

// Runs every registered hook once, then flushes standard output and standard error. Later calls
// do nothing.
// Safe to call from any thread; a call racing a running flush returns once that flush is done.
void runFlushHookOnce();

// runFlushHookOnce(), then _exit(code).
[[noreturn]] void exitImmediately(int code);

} // namespace platform
