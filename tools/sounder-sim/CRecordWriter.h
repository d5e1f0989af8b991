#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <sys/types.h>
#include <string>
#include <thread>

// A record file written by a thread of its own in large blocks, so recording costs the
// sending thread a copy and no system call. Bytes are written in the order appended; or, for a
// fingerprint file, the fingerprint of each appended datagram (see DgmFingerprint.h), made by
// the writer thread.
class CRecordWriter
{
public:
    enum class EContent
    {
        Bytes,
        Fingerprints, // each append is one whole datagram
    };

    // Throws when the file cannot be created.
    explicit CRecordWriter(const std::string& path, EContent content = EContent::Bytes);
    // Writes what is left and closes the file.
    ~CRecordWriter();
    CRecordWriter(const CRecordWriter&) = delete;
    CRecordWriter& operator=(const CRecordWriter&) = delete;

    // Sending thread only.
    void append(const std::string& bytes);

private:
    static constexpr std::size_t BLOCK = 4u << 20;
    static constexpr std::size_t MAX_BLOCKS_QUEUED = 64;
    static constexpr off_t CACHE_KEPT = 32 << 20;

    void handOver();
    void writerThread();
    void write(const std::string& block);
    void releaseCache(std::size_t written);

    std::FILE* m_file;
    const EContent m_content;
    std::string m_block; // being filled by the sending thread
    std::mutex m_mutex;  // guards m_full, m_spare and m_done
    std::condition_variable m_changed;
    std::deque<std::string> m_full;
    std::deque<std::string> m_spare; // written blocks, for reuse
    bool m_done = false;
    off_t m_written = 0;  // writer thread only
    off_t m_released = 0; // writer thread only: the cache before it was dropped
    std::thread m_writer;
};
