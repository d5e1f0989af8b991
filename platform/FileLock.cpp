#include "platform/FileLock.h"

#include "platform/PlatformPaths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace platform
{
namespace
{

// Create-or-open for locking only: no O_TRUNC, since other processes may hold the file.
int openLockFile(const std::string& path)
{
    int fd;
    do {
        fd = openNoFollow(path, O_RDWR | O_CREAT, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    const int err = ::fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int setOfdLock(int fd, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = FileLock::kLockedBytes;
    int rc;
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

} // namespace

FileLock::FileLock(std::string path) : m_path(std::move(path)) {}

FileLock::Guard FileLock::tryLock()
{
    Guard guard;
    guard.m_threads = std::unique_lock<std::mutex>(m_threads);

    const int fd = openLockFile(m_path);
    if (fd < 0) {
        guard.m_errno = errno;
        guard.m_threads.unlock();
        return guard;
    }
    if (setOfdLock(fd, F_WRLCK) != 0) {
        const int err = errno;
        ::close(fd);
        guard.m_status = (err == EAGAIN || err == EACCES) ? Status::Busy : Status::Failed;
        guard.m_errno = (guard.m_status == Status::Busy) ? 0 : err;
        guard.m_threads.unlock();
        return guard;
    }
    guard.m_fd = fd;
    guard.m_status = Status::Locked;
    return guard;
}

FileLock::Guard::Guard(Guard&& other) noexcept
    : m_threads(std::move(other.m_threads)),
      m_fd(std::exchange(other.m_fd, -1)),
      m_status(std::exchange(other.m_status, Status::Failed)),
      m_errno(std::exchange(other.m_errno, 0))
{
}

FileLock::Guard& FileLock::Guard::operator=(Guard&& other) noexcept
{
    if (this != &other) {
        unlock();
        m_threads = std::move(other.m_threads);
        m_fd = std::exchange(other.m_fd, -1);
        m_status = std::exchange(other.m_status, Status::Failed);
        m_errno = std::exchange(other.m_errno, 0);
    }
    return *this;
}

FileLock::Guard::~Guard()
{
    unlock();
}

void FileLock::Guard::unlock()
{
    if (m_fd >= 0) {
        // Closing the only descriptor of the open file description releases its lock.
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_threads.owns_lock()) {
        m_threads.unlock();
    }
}

} // namespace platform
