#include "platform/ThreadName.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

namespace platform
{

void nameThisThread(const std::string& name)
{
    ::pthread_setname_np(::pthread_self(), name.substr(0, THREAD_NAME_MAX).c_str());
}

void nameOtherThreads(const std::string& name)
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return;
    const std::string self = std::to_string(::syscall(SYS_gettid));
    while (const dirent* entry = ::readdir(tasks))
    {
        const std::string tid = entry->d_name;
        if (tid != "." && tid != ".." && tid != self)
            std::ofstream("/proc/self/task/" + tid + "/comm") << name.substr(0, THREAD_NAME_MAX);
    }
    ::closedir(tasks);
}

} // namespace platform
