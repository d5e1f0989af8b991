#pragma once
// Thread names, so that top -H, a profiler and a debugger show each thread's job. The kernel
// keeps 15 characters of a name; a std::thread names itself when it starts. A QThread is named
// with setObjectName before start(): Qt gives the new thread that name itself.

#include <cstddef>
#include <string>

namespace platform
{

constexpr std::size_t THREAD_NAME_MAX = 15;

// Names the calling thread; a longer name is cut to THREAD_NAME_MAX characters.
void nameThisThread(const std::string& name);

// Names every thread of the process but the calling one: at the start of main, those that the
// libraries' static initialisation started (they carry the program's name otherwise).
void nameOtherThreads(const std::string& name);

} // namespace platform
