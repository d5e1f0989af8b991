#pragma once
// The one place where the process handles SIGINT and SIGTERM: both take the program's orderly
// terminate path. SIGPIPE is ignored, so a peer that goes away shows up as a write error. Parts
// that must also hear of the signal (the broadcast servers stop serving) register as listeners
// instead of installing handlers of their own.

#include <functional>

namespace platform
{

// Ignores SIGPIPE and installs handlers for SIGINT and SIGTERM. The handler only records the
// signal; on a watcher thread of its own (not in signal context), once per signal received, the
// listeners run, then onTerminate(signo). Hand the work to the owning thread from there.
// Installing again replaces the callback.
void installTerminationHandler(std::function<void(int)> onTerminate);

// Restores the default SIGINT and SIGTERM actions and stops the watcher thread.
void removeTerminationHandler();

// Adds a listener, called with the signal on the watcher thread before the terminate callback,
// while a termination handler is installed. It must not block or throw, and must not add or remove
// listeners. Returns its id.
int addTerminationListener(std::function<void(int)> listener);

// Once this returns, the listener runs no more (a call under way has ended). Unknown ids are ignored.
void removeTerminationListener(int id);

} // namespace platform
