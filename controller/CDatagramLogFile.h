#pragma once

#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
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
// Writes go out behind the caller: a full buffer is handed to the file's writer
// thread and the caller fills a second one meanwhile, so the caller pays the
// copy into the buffer and the file system's work runs beside it. One write-out
// is in flight at a time, in order; a failed one keeps its unwritten whole
// datagrams, retried before anything later. flush() and close() wait for the
// write-out and report it; write() reports a failure when it finds the buffer
// full and the datagrams before it still not written.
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

    // `writerName`: the writer thread's name.
    explicit CDatagramLogFile(std::size_t bufferSize = DEFAULT_BUFFER_SIZE,
                              const std::string& writerName = "line-writer");
    // Closes the file (see close()) and ends the writer thread.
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

    // Hands what the buffer holds to the file system and waits until it is written.
    bool flush();

    // Flushes and closes. False when the flush or the close failed (buffered
    // datagrams are then lost); the object is closed afterwards in any case.
    // Closing a closed file succeeds.
    bool close();

    // The write position: bytes in the file plus bytes buffered; -1 when closed.
    int64_t position() const;

private:
    // Whole datagrams waiting to be written, in order.
    struct tagBlock
    {
        std::vector<char> bytes; // capacity: the buffer size
        std::size_t used = 0;
        std::vector<std::size_t> ends; // end offsets of the datagrams it holds, oldest first
    };
    // Where the file stands. While a write-out is in flight its writer works on a copy and
    // hands it back with the result.
    struct tagFileState
    {
        int fd = -1;
        int64_t size = 0;        // bytes of whole datagrams in the file; every write goes here
        bool cutPending = false; // a failed write left bytes beyond `size` that could not be cut yet
        int64_t releasedTo = 0;  // the file's cache before this offset was released
    };

    // Called with m_mutex held.
    void waitIdle(std::unique_lock<std::mutex>& lock);
    // Writes a failed write-out's remainder (the writer idle); false while it does not go.
    bool settleBehind(std::unique_lock<std::mutex>& lock);
    // Settles what is behind, then hands the filling buffer to the writer.
    bool handOver(std::unique_lock<std::mutex>& lock);
    bool writeDirect(std::unique_lock<std::mutex>& lock, const char* data, std::size_t len);
    void writerThread();

    static bool writeOut(tagFileState& file, tagBlock& block);
    static bool writeAllAt(const tagFileState& file, const char* data, std::size_t len, std::size_t& written);
    static bool cutBack(tagFileState& file, int64_t size);
    // After [from, from + len) was written: starts its writeback, drops what is old enough.
    static void releaseCache(tagFileState& file, int64_t from, std::size_t len);

    mutable std::mutex m_mutex; // guards all below but the writer thread
    std::condition_variable m_wake; // a write-out handed over, or stop
    std::condition_variable m_idle; // a write-out finished
    std::string m_path;
    std::size_t m_bufferSize;
    tagFileState m_file;       // the writer's copy while m_writing
    tagBlock m_filling;        // the callers'
    tagBlock m_behind;         // the writer's while m_writing; else a failed write-out's remainder or empty
    std::size_t m_behindBytes = 0; // m_behind.used as last handed over or handed back
    bool m_writing = false;
    bool m_lastOk = true;      // the result of the last write-out
    int m_lastErrno = 0;
    bool m_stop = false;
    std::thread m_writer;
};
