#pragma once
// Child processes: started with posix_spawn from an argument vector (never through a shell),
// remembered while they run, reaped when they end, and ended only when they are ours.

#include <string>
#include <vector>

namespace platform
{

// Starts argv[0] with the arguments argv[1..] in workDir (empty: the current folder) without
// changing this process's working directory; a relative program path is taken from workDir.
// No descriptor beyond standard input, output and error is inherited. Returns the child's
// process id, or -1 when it cannot be started.
int launchProcess(const std::vector<std::string>& argv, const std::string& workDir = std::string());

// Ends a child started by launchProcess that is still running, as with exit code 9 (SIGKILL).
// Returns non-zero when the child was signalled, 0 for a process id of 0 or less, an id that
// is not a running child of ours, or a failed signal.
int killProcess(int processId);

// Whether processId is a child of ours that has not been reaped yet.
bool isRunningChild(int processId);

} // namespace platform
