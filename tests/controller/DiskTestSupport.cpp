#include "tests/controller/DiskTestSupport.h"

#include <cmath>

namespace disktest
{

void FakeDisks::set(const std::string& root, const tagDisk& disk)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_disks[root] = disk;
}

void FakeDisks::setDrives(std::vector<std::string> drives)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_drives = std::move(drives);
}

std::string FakeDisks::driveRoot(const std::string& path)
{
    return path.substr(0, 3);
}

bool FakeDisks::volumeLabel(const std::string& root, std::string& label)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_disks.find(root);
    if (found == m_disks.end())
        return false;
    label = found->second.label;
    return true;
}

bool FakeDisks::diskSpace(const std::string& root, uint64_t& freeBytes, uint64_t& totalBytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_disks.find(root);
    if (found == m_disks.end() || !found->second.spaceReadable)
        return false;
    freeBytes = found->second.freeBytes;
    totalBytes = found->second.totalBytes;
    return true;
}

std::vector<std::string> FakeDisks::logicalDrives()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_drives;
}

uint64_t gib(double size)
{
    return static_cast<uint64_t>(std::llround(size * 1024.0 * 1024.0 * 1024.0));
}

bool ManualClock::sleep(std::chrono::milliseconds period)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bInterrupted)
        return false;
    m_deadline = m_now + period;
    m_bSleeping = true;
    ++m_sleeps;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_bInterrupted || m_now >= m_deadline; });
    m_bSleeping = false;
    return !m_bInterrupted;
}

void ManualClock::interrupt()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bInterrupted = true;
    }
    m_changed.notify_all();
}

bool ManualClock::runUntil(std::chrono::milliseconds until)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        if (!m_changed.wait_for(lock, 30s, [this] { return m_bSleeping || m_bInterrupted; }) ||
            m_bInterrupted)
            return false;
        if (m_deadline > until)
            return true;
        m_now = m_deadline;
        const long seen = m_sleeps;
        m_changed.notify_all();
        if (!m_changed.wait_for(lock, 30s, [&] { return m_sleeps != seen || m_bInterrupted; }))
            return false;
    }
}

std::chrono::milliseconds ManualClock::now()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_now;
}

std::string RecordingApp::reportRawDataDisk(const tagDiskStat* record)
{
    const std::chrono::milliseconds at = m_pClock != nullptr ? m_pClock->now() : 0ms;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (record != nullptr)
        m_reports.push_back({at, *record});
    return m_root;
}

void RecordingApp::setRoot(const std::string& root)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_root = root;
}

std::vector<RecordingApp::tagReport> RecordingApp::reports()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports;
}

} // namespace disktest
