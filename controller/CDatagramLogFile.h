#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// One binary log file of whole datagrams: a line file, a default file or a
// water-column file. Datagrams are appended in order, exactly as given.
//
// Whole datagrams only: the write buffer holds whole datagrams, and a write-out
// that fails part-way is cut back to the end of the last whole datagram it
// wrote, so the file never holds a torn datagram (a process killed between two
// write-outs leaves only whole datagrams up to the last flush). Datagrams that
// could not be written stay buffered, in order, and go out with the next
// successful write-out; once they fill the buffer, new datagrams are refused.
//
// Written bytes leave the page cache behind the writing: each write-out starts
// its writeback, and what lies more than CACHE_KEPT behind the end is dropped
// from the cache once clean. A log file is written once and not read back here,
// and new page-cache pages cost more than the copy into them, so a stream at
// line rate runs on a small set of recycled pages instead of fresh ones.
//
// Thread-safe: every operation takes the object's mutex, so the immediate-exit
// flush may run on another thread than the dispatcher.
class CDatagramLogFile
{
public:
    enum class EOpenMode
    {
        Truncate, // a new file, or an existing one emptied
        Append,   // continue at the end of an existing file
    };

    static constexpr std::size_t DEFAULT_BUFFER_SIZE = 1u << 20;
    static constexpr int64_t CACHE_KEPT = 32 << 20;
    static constexpr int64_t CACHE_RELEASE_STEP = 8 << 20;

    explicit CDatagramLogFile(std::size_t bufferSize = DEFAULT_BUFFER_SIZE);
    ~CDatagramLogFile();
    CDatagramLogFile(const CDatagramLogFile&) = delete;
    CDatagramLogFile& operator=(const CDatagramLogFile&) = delete;

    // Opens a local path (the caller maps suite paths). Fails when a file is open
    // already. errno is kept on failure.
    bool open(const std::string& path, EOpenMode mode);
    bool isOpen() const;
    const std::string& path() const { return m_path; }

    // Appends one datagram. False when it was not taken (no file open, or the
    // file could not be written); the file then ends with a whole datagram.
    bool write(const char* data, std::size_t len);

    // Hands what the buffer holds to the file system.
    bool flush();

    // Flushes and closes. False when the flush or the close failed (buffered
    // datagrams are then lost); the object is closed afterwards in any case.
    // Closing a closed file succeeds.
    bool close();

    // The write position: bytes in the file plus bytes buffered; -1 when closed.
    int64_t position() const;

private:
    bool writeOutLocked();
    bool writeAllAt(const char* data, std::size_t len, std::size_t& written);
    bool cutBackLocked(int64_t size);
    // After [from, from + len) was written: starts its writeback, drops what is old enough.
    void releaseCacheLocked(int64_t from, std::size_t len);

    mutable std::mutex m_mutex;
    int m_fd = -1;
    std::string m_path;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    // End offsets (within the buffer) of the datagrams it holds, oldest first.
    std::vector<std::size_t> m_ends;
    // Bytes of whole datagrams in the file; every write goes at this offset.
    int64_t m_fileSize = 0;
    // A failed write-out left bytes beyond m_fileSize that could not be cut yet.
    bool m_cutPending = false;
    // The file's cache before this offset was released.
    int64_t m_releasedTo = 0;
};
