#pragma once
// Folders and file names of the suite on Linux: settings folder, temp folder, mapping of
// Windows paths received from the suite, and opens that never follow a symbolic link.

#include <string>
#include <sys/types.h>

namespace platform
{

// "$ProgramData/Norvane/orv/"; with ProgramData unset "/Norvane/orv/".
std::string settingsDir();

// The folder for the fixed Windows folders (locks, error logs, debug log): QRX_TEMP_DIR, default "/tmp".
std::string tempDir();

// tempDir() joined with a file name.
std::string tempPath(const std::string& fileName);

// Maps a path as the suite sends it to the local file system: '\' becomes '/', and a leading
// drive "X:" becomes the folder named by QRX_DRIVE_X (default "/mnt/x"); a path that starts with '\'
// and has no drive is on drive C: (QRX_DRIVE_C). POSIX paths pass unchanged.
std::string mapSuitePath(const std::string& suitePath);

// open(2) with O_NOFOLLOW | O_CLOEXEC added: a link in the last component makes the open fail (ELOOP).
// Returns the descriptor or -1 with errno set.
int openNoFollow(const std::string& path, int flags, mode_t mode = 0644);

} // namespace platform
