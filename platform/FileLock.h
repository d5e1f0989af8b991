#pragma once

#include <mutex>
#include <string>

namespace platform
{

// Exclusive lock on the first 256 bytes of a lock file shared with other processes.
//
// The file lock is an open-file-description lock (F_OFD_SETLK), tried without waiting:
// it excludes other processes and every other open of the file in this process. Threads
// of this process first queue on an in-process mutex, so they take turns instead of
// failing against each other. The lock file is created when missing, opened without
// following a link, and never truncated or replaced.
class FileLock
{
public:
    static constexpr long kLockedBytes = 256;

    enum class Status
    {
        Locked,  // the lock is held by the guard
        Busy,    // another process (or another open of the file) holds it
        Failed,  // the lock file could not be opened or locked; see error()
    };

    // Holds the lock until destroyed or unlock() is called. Must not outlive its FileLock.
    class Guard
    {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard();

        Status status() const { return m_status; }  // result of the attempt
        bool locked() const { return m_fd >= 0; }   // held now
        int error() const { return m_errno; }  // errno of a failure, else 0
        void unlock();

    private:
        friend class FileLock;
        std::unique_lock<std::mutex> m_threads;
        int m_fd = -1;
        Status m_status = Status::Failed;
        int m_errno = 0;
    };

    explicit FileLock(std::string path);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    const std::string& path() const { return m_path; }

    // Waits for the other threads of this process, then makes one attempt at the file
    // lock. A guard that is not locked holds nothing.
    Guard tryLock();

private:
    std::string m_path;
    std::mutex m_threads;
};

} // namespace platform
