#include "controller/CSuiteFiles.h"

#include "platform/PlatformPaths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Keeps errno of the first failure across the clean-up calls.
class CErrnoKeeper
{
public:
    ~CErrnoKeeper() { errno = m_error; }
    void failed() { m_error = m_error != 0 ? m_error : errno; }
    int error() const { return m_error; }

private:
    int m_error = 0;
};

bool copyAll(int from, int to)
{
    char buffer[1 << 16];
    for (;;)
    {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        for (ssize_t done = 0; done < got;)
        {
            const ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
    }
}

// The move across file systems: copy, sync, then remove the original.
int copyThenRemove(const std::string& from, const std::string& to)
{
    CErrnoKeeper keeper;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
    {
        keeper.failed();
        return -1;
    }
    struct stat st
    {
    };
    const mode_t mode = ::fstat(in, &st) == 0 ? (st.st_mode & 0777) : 0644;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    bool ok = out >= 0;
    if (!ok)
        keeper.failed();
    if (ok && !(ok = copyAll(in, out)))
        keeper.failed();
    if (ok && !(ok = ::fsync(out) == 0))
        keeper.failed();
    if (out >= 0 && ::close(out) != 0 && ok)
    {
        ok = false;
        keeper.failed();
    }
    ::close(in);
    if (!ok)
    {
        if (out >= 0)
            ::unlink(to.c_str());
        return -1;
    }
    if (::unlink(from.c_str()) != 0)
    {
        keeper.failed();
        return -1;
    }
    return 0;
}

} // namespace

std::string CSuiteFiles::local(const std::string& suitePath)
{
    return platform::mapSuitePath(suitePath);
}

bool CSuiteFiles::exists(const std::string& suitePath)
{
    struct stat st
    {
    };
    return ::lstat(local(suitePath).c_str(), &st) == 0;
}

bool CSuiteFiles::isDirectory(const std::string& suitePath)
{
    struct stat st
    {
    };
    return ::stat(local(suitePath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CSuiteFiles::sameFile(const std::string& suitePathA, const std::string& suitePathB)
{
    struct stat a
    {
    };
    struct stat b
    {
    };
    return ::stat(local(suitePathA).c_str(), &a) == 0 && ::stat(local(suitePathB).c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int CSuiteFiles::removeFile(const std::string& suitePath)
{
    return ::unlink(local(suitePath).c_str()) == 0 ? 0 : -1;
}

int CSuiteFiles::renameFileReplace(const std::string& fromSuitePath, const std::string& toSuitePath)
{
    const std::string from = local(fromSuitePath);
    const std::string to = local(toSuitePath);
    if (::rename(from.c_str(), to.c_str()) == 0)
        return 0;
    if (errno != EXDEV)
        return -1;
    return copyThenRemove(from, to);
}
