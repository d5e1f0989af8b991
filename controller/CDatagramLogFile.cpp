#include "controller/CDatagramLogFile.h"

#include "platform/ThreadName.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CDatagramLogFile::CDatagramLogFile(std::size_t bufferSize, const std::string& writerName)
    : m_bufferSize(std::max<std::size_t>(bufferSize, 1))
{
    for (tagBlock* block : {&m_filling, &m_behind})
    {
        block->bytes.resize(m_bufferSize);
        block->ends.reserve(1024);
    }
    m_writer = std::thread(
        [this, writerName]
        {
            platform::nameThisThread(writerName);
            writerThread();
        });
}

CDatagramLogFile::~CDatagramLogFile()
{
    close();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_writer.join();
}

bool CDatagramLogFile::open(const std::string& path, EOpenMode mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file.fd >= 0)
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
    m_path = path;
    m_file = tagFileState{fd, st.st_size, false, st.st_size};
    m_lastOk = true;
    return true;
}

bool CDatagramLogFile::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file.fd >= 0;
}

bool CDatagramLogFile::write(const char* data, std::size_t len)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_file.fd < 0)
    {
        errno = EBADF;
        return false;
    }
    if (len == 0)
        return true;
    if ((m_file.cutPending || m_filling.used + len > m_bufferSize) && !handOver(lock))
        return false;
    if (len >= m_bufferSize)
        return writeDirect(lock, data, len);
    std::memcpy(m_filling.bytes.data() + m_filling.used, data, len);
    m_filling.used += len;
    m_filling.ends.push_back(m_filling.used);
    return true;
}

// Too large to buffer: straight to the file once all before it is there, still whole or not at all.
bool CDatagramLogFile::writeDirect(std::unique_lock<std::mutex>& lock, const char* data, std::size_t len)
{
    if (!settleBehind(lock)) // waits for the write-out in flight
        return false;
    std::size_t written = 0;
    if (!writeAllAt(m_file, data, len, written))
    {
        const int error = errno;
        if (written > 0)
            cutBack(m_file, m_file.size);
        errno = error;
        return false;
    }
    releaseCache(m_file, m_file.size, len);
    m_file.size += static_cast<int64_t>(len);
    return true;
}

bool CDatagramLogFile::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_file.fd < 0)
        return true;
    if (!handOver(lock))
        return false;
    waitIdle(lock);
    if (!m_lastOk)
        errno = m_lastErrno;
    return m_lastOk;
}

bool CDatagramLogFile::close()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_file.fd < 0)
        return true;
    bool ok = handOver(lock);
    int error = ok ? 0 : errno;
    waitIdle(lock);
    if (ok && !m_lastOk)
    {
        ok = false;
        error = m_lastErrno;
    }
    if (::close(m_file.fd) != 0 && ok)
    {
        ok = false;
        error = errno;
    }
    m_file = tagFileState{};
    for (tagBlock* block : {&m_filling, &m_behind})
    {
        block->used = 0;
        block->ends.clear();
    }
    m_behindBytes = 0;
    if (!ok)
        errno = error;
    return ok;
}

int64_t CDatagramLogFile::position() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_file.fd < 0 ? -1 : m_file.size + static_cast<int64_t>(m_behindBytes + m_filling.used);
}

void CDatagramLogFile::waitIdle(std::unique_lock<std::mutex>& lock)
{
    m_idle.wait(lock, [this] { return !m_writing; });
}

bool CDatagramLogFile::settleBehind(std::unique_lock<std::mutex>& lock)
{
    waitIdle(lock);
    if (m_behind.used == 0 && !m_file.cutPending)
        return true;
    m_lastOk = writeOut(m_file, m_behind);
    m_lastErrno = m_lastOk ? 0 : errno;
    m_behindBytes = m_behind.used;
    return m_lastOk;
}

bool CDatagramLogFile::handOver(std::unique_lock<std::mutex>& lock)
{
    if (!settleBehind(lock))
        return false;
    if (m_filling.used == 0)
        return true;
    std::swap(m_filling, m_behind);
    m_behindBytes = m_behind.used;
    m_writing = true;
    m_wake.notify_one();
    return true;
}

// Writes each handed-over block without holding the mutex: the callers meanwhile only fill
// the other block and read the sizes handed back.
void CDatagramLogFile::writerThread()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        m_wake.wait(lock, [this] { return m_writing || m_stop; });
        if (!m_writing)
            return;
        tagFileState file = m_file;
        lock.unlock();
        const bool ok = writeOut(file, m_behind);
        const int error = errno;
        lock.lock();
        m_file = file;
        m_lastOk = ok;
        m_lastErrno = error;
        m_behindBytes = m_behind.used;
        m_writing = false;
        m_idle.notify_all();
    }
}

bool CDatagramLogFile::writeOut(tagFileState& file, tagBlock& block)
{
    if (file.cutPending && !cutBack(file, file.size))
        return false;
    if (block.used == 0)
        return true;
    std::size_t written = 0;
    if (writeAllAt(file, block.bytes.data(), block.used, written))
    {
        releaseCache(file, file.size, block.used);
        file.size += static_cast<int64_t>(block.used);
        block.used = 0;
        block.ends.clear();
        return true;
    }
    const int error = errno;
    // Keep the whole datagrams that reached the file; cut the torn one off.
    const auto firstTorn = std::upper_bound(block.ends.begin(), block.ends.end(), written);
    const std::size_t whole = firstTorn == block.ends.begin() ? 0 : *(firstTorn - 1);
    file.size += static_cast<int64_t>(whole);
    if (written > whole)
        cutBack(file, file.size);
    std::memmove(block.bytes.data(), block.bytes.data() + whole, block.used - whole);
    block.used -= whole;
    block.ends.erase(block.ends.begin(), firstTorn);
    for (std::size_t& end : block.ends)
        end -= whole;
    errno = error;
    return false;
}

bool CDatagramLogFile::writeAllAt(const tagFileState& file, const char* data, std::size_t len, std::size_t& written)
{
    written = 0;
    while (written < len)
    {
        const ssize_t n =
            ::pwrite(file.fd, data + written, len - written, file.size + static_cast<off_t>(written));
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

bool CDatagramLogFile::cutBack(tagFileState& file, int64_t size)
{
    file.cutPending = ::ftruncate(file.fd, size) != 0;
    file.releasedTo = std::min(file.releasedTo, size);
    return !file.cutPending;
}

// Advice only: a failure costs cache, never data, so the results are not looked at. Pages still
// being written back when their range is dropped stay cached until the kernel reclaims them.
void CDatagramLogFile::releaseCache(tagFileState& file, int64_t from, std::size_t len)
{
    ::sync_file_range(file.fd, from, static_cast<off_t>(len), SYNC_FILE_RANGE_WRITE);
    const int64_t keepFrom = from + static_cast<int64_t>(len) - CACHE_KEPT;
    if (keepFrom - file.releasedTo < CACHE_RELEASE_STEP)
        return;
    ::posix_fadvise(file.fd, file.releasedTo, keepFrom - file.releasedTo, POSIX_FADV_DONTNEED);
    file.releasedTo = keepFrom;
}
