#pragma once

#include <fstream>
#include <memory>
#include <mutex>

// The controller's two binary log streams: the raw line (or default) file and
// the separate water-column file. Whoever writes, flushes or closes a stream
// holds mutex(): the immediate exits flush them from another thread.
class CLogStreams
{
public:
    // Null when the holder cannot be created; a stream that cannot be created is null.
    static std::shared_ptr<CLogStreams> create();

    std::mutex& mutex() { return m_mutex; }
    std::ofstream* raw() { return m_pRaw.get(); }
    std::ofstream* waterColumn() { return m_pWaterColumn.get(); }

    // Writes out what both streams hold; takes the lock.
    void flush();
    // Registers flush() with the immediate exits for as long as this object lives.
    static void registerExitFlush(const std::shared_ptr<CLogStreams>& streams);

private:
    CLogStreams() = default;

    std::mutex m_mutex;
    std::unique_ptr<std::ofstream> m_pRaw;
    std::unique_ptr<std::ofstream> m_pWaterColumn;
};
