#include "controller/CDatagramLogFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CDatagramLogFile::CDatagramLogFile(std::size_t bufferSize) : m_buffer(std::max<std::size_t>(bufferSize, 1))
{
    m_ends.reserve(1024);
}

CDatagramLogFile::~CDatagramLogFile()
{
    close();
}

bool CDatagramLogFile::open(const std::string& path, EOpenMode mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0)
    {
        errno = EBUSY;
        return false;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (mode == EOpenMode::Truncate)
        flags |= O_TRUNC;
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
    {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_fileSize = st.st_size;
    m_releasedTo = st.st_size;
    m_used = 0;
    m_ends.clear();
    m_cutPending = false;
    return true;
}

bool CDatagramLogFile::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd >= 0;
}

bool CDatagramLogFile::write(const char* data, std::size_t len)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0)
    {
        errno = EBADF;
        return false;
    }
    if (len == 0)
        return true;
    if ((m_cutPending || m_used + len > m_buffer.size()) && !writeOutLocked())
        return false;
    if (len >= m_buffer.size())
    {
        // Too large to buffer: straight to the file, still whole or not at all.
        std::size_t written = 0;
        if (!writeAllAt(data, len, written))
        {
            const int error = errno;
            if (written > 0)
                cutBackLocked(m_fileSize);
            errno = error;
            return false;
        }
        releaseCacheLocked(m_fileSize, len);
        m_fileSize += static_cast<int64_t>(len);
        return true;
    }
    std::memcpy(m_buffer.data() + m_used, data, len);
    m_used += len;
    m_ends.push_back(m_used);
    return true;
}

bool CDatagramLogFile::flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd < 0 || writeOutLocked();
}

bool CDatagramLogFile::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0)
        return true;
    bool ok = writeOutLocked();
    int error = ok ? 0 : errno;
    if (::close(m_fd) != 0 && ok)
    {
        ok = false;
        error = errno;
    }
    m_fd = -1;
    m_used = 0;
    m_ends.clear();
    m_cutPending = false;
    m_fileSize = 0;
    if (!ok)
        errno = error;
    return ok;
}

int64_t CDatagramLogFile::position() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd < 0 ? -1 : m_fileSize + static_cast<int64_t>(m_used);
}

bool CDatagramLogFile::writeOutLocked()
{
    if (m_cutPending && !cutBackLocked(m_fileSize))
        return false;
    if (m_used == 0)
        return true;
    std::size_t written = 0;
    if (writeAllAt(m_buffer.data(), m_used, written))
    {
        releaseCacheLocked(m_fileSize, m_used);
        m_fileSize += static_cast<int64_t>(m_used);
        m_used = 0;
        m_ends.clear();
        return true;
    }
    const int error = errno;
    // Keep the whole datagrams that reached the file; cut the torn one off.
    const auto firstTorn = std::upper_bound(m_ends.begin(), m_ends.end(), written);
    const std::size_t whole = firstTorn == m_ends.begin() ? 0 : *(firstTorn - 1);
    m_fileSize += static_cast<int64_t>(whole);
    if (written > whole)
        cutBackLocked(m_fileSize);
    std::memmove(m_buffer.data(), m_buffer.data() + whole, m_used - whole);
    m_used -= whole;
    m_ends.erase(m_ends.begin(), firstTorn);
    for (std::size_t& end : m_ends)
        end -= whole;
    errno = error;
    return false;
}

bool CDatagramLogFile::writeAllAt(const char* data, std::size_t len, std::size_t& written)
{
    written = 0;
    while (written < len)
    {
        const ssize_t n =
            ::pwrite(m_fd, data + written, len - written, m_fileSize + static_cast<off_t>(written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool CDatagramLogFile::cutBackLocked(int64_t size)
{
    m_cutPending = ::ftruncate(m_fd, size) != 0;
    m_releasedTo = std::min(m_releasedTo, size);
    return !m_cutPending;
}

// Advice only: a failure costs cache, never data, so the results are not looked at. Pages still
// being written back when their range is dropped stay cached until the kernel reclaims them.
void CDatagramLogFile::releaseCacheLocked(int64_t from, std::size_t len)
{
    ::sync_file_range(m_fd, from, static_cast<off_t>(len), SYNC_FILE_RANGE_WRITE);
    const int64_t keepFrom = from + static_cast<int64_t>(len) - CACHE_KEPT;
    if (keepFrom - m_releasedTo < CACHE_RELEASE_STEP)
        return;
    ::posix_fadvise(m_fd, m_releasedTo, keepFrom - m_releasedTo, POSIX_FADV_DONTNEED);
    m_releasedTo = keepFrom;
}
