#include "CRecordWriter.h"

#include "DgmFingerprint.h"

#include <fcntl.h>

#include <cstring>
#include <stdexcept>

CRecordWriter::CRecordWriter(const std::string& path, EContent content)
    : m_file(std::fopen(path.c_str(), "wb")), m_content(content)
{
    if (!m_file)
        throw std::runtime_error("cannot write " + path);
    m_block.reserve(BLOCK);
    m_writer = std::thread(&CRecordWriter::writerThread, this);
}

CRecordWriter::~CRecordWriter()
{
    handOver();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
    m_writer.join();
    std::fclose(m_file);
}

void CRecordWriter::append(const std::string& bytes)
{
    if (m_content == EContent::Fingerprints)
    {
        const auto length = static_cast<std::uint32_t>(bytes.size());
        m_block.append(reinterpret_cast<const char*>(&length), sizeof length);
    }
    m_block += bytes;
    if (m_block.size() >= BLOCK)
        handOver();
}

void CRecordWriter::handOver()
{
    if (m_block.empty())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_full.size() < MAX_BLOCKS_QUEUED; });
    m_full.push_back(std::move(m_block));
    m_block.clear();
    if (!m_spare.empty())
    {
        m_block.swap(m_spare.front());
        m_spare.pop_front();
    }
    m_block.reserve(BLOCK);
    lock.unlock();
    m_changed.notify_all();
}

void CRecordWriter::writerThread()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        m_changed.wait(lock, [this] { return !m_full.empty() || m_done; });
        if (m_full.empty())
            return;
        std::string block = std::move(m_full.front());
        m_full.pop_front();
        lock.unlock();
        m_changed.notify_all();
        write(block);
        block.clear();
        lock.lock();
        m_spare.push_back(std::move(block));
    }
}

void CRecordWriter::write(const std::string& block)
{
    if (m_content == EContent::Bytes)
    {
        std::fwrite(block.data(), 1, block.size(), m_file);
        releaseCache(block.size());
        return;
    }
    // Each datagram is led by its length in the block.
    std::string fingerprints;
    for (std::size_t at = 0; at + sizeof(std::uint32_t) <= block.size();)
    {
        std::uint32_t length = 0;
        std::memcpy(&length, block.data() + at, sizeof length);
        at += sizeof length;
        const tagDgmFingerprint fingerprint = fingerprintOf(block.data() + at, length);
        fingerprints.append(reinterpret_cast<const char*>(&fingerprint), sizeof fingerprint);
        at += length;
    }
    std::fwrite(fingerprints.data(), 1, fingerprints.size(), m_file);
}

// Writing at line rate into fresh page-cache pages costs more than the sending: start each
// block's writeback and drop what lies well behind, so the file runs on recycled pages.
void CRecordWriter::releaseCache(std::size_t written)
{
    std::fflush(m_file);
    const int fd = fileno(m_file);
    ::sync_file_range(fd, m_written, static_cast<off_t>(written), SYNC_FILE_RANGE_WRITE);
    m_written += static_cast<off_t>(written);
    const off_t keepFrom = m_written - CACHE_KEPT;
    if (keepFrom - m_released < static_cast<off_t>(BLOCK))
        return;
    ::posix_fadvise(fd, m_released, keepFrom - m_released, POSIX_FADV_DONTNEED);
    m_released = keepFrom;
}
