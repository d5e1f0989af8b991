#pragma once
// The one place where the process handles SIGINT and SIGTERM: both take the program's orderly
// terminate path. SIGPIPE is ignored, so a peer that goes away shows up as a write error.

#include <functional>

namespace platform
{

// Ignores SIGPIPE and installs handlers for SIGINT and SIGTERM. The handler only records the
// signal; onTerminate(signo) then runs on a watcher thread of its own (not in signal context),
// once per signal received. Hand the work to the owning thread from there. Installing again
// replaces the callback.
void installTerminationHandler(std::function<void(int)> onTerminate);

// Restores the default SIGINT and SIGTERM actions and stops the watcher thread.
void removeTerminationHandler();

} // namespace platform
