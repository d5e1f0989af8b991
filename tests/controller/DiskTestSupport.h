#pragma once
// Stand-ins for the disk manager's tests: a machine's disks of the test's making, a clock the
// test steps, and an application that records the reports it is given.

#include "controller/CDiskCheckClock.h"
#include "controller/tagDiskStat.h"
#include "platform/DiskInfo.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace disktest
{

using namespace std::chrono_literals;

// Disks as the test sets them up; any thread may query them.
class FakeDisks : public platform::IDiskInfo
{
public:
    struct tagDisk
    {
        std::string label;
        bool spaceReadable = true;
        uint64_t freeBytes = 0;
        uint64_t totalBytes = 0;
    };

    void set(const std::string& root, const tagDisk& disk);
    void setDrives(std::vector<std::string> drives);

    std::string driveRoot(const std::string& path) override;
    bool volumeLabel(const std::string& root, std::string& label) override;
    bool diskSpace(const std::string& root, uint64_t& freeBytes, uint64_t& totalBytes) override;
    std::vector<std::string> logicalDrives() override;

private:
    std::mutex m_mutex; // guards both members
    std::map<std::string, tagDisk> m_disks;
    std::vector<std::string> m_drives;
};

// Bytes of a size in GiB.
uint64_t gib(double size);

// A clock that stands still until the test runs the worker on to a time: each sleep of the
// worker then ends when it is due, one after the other.
class ManualClock : public IDiskCheckClock
{
public:
    bool sleep(std::chrono::milliseconds period) override;
    void interrupt() override;

    // Lets the worker run until its next sleep would end after `until`; false when the worker
    // did not come to sleep in time.
    bool runUntil(std::chrono::milliseconds until);
    std::chrono::milliseconds now();

private:
    std::mutex m_mutex; // guards every member below
    std::condition_variable m_changed;
    std::chrono::milliseconds m_now{0};
    std::chrono::milliseconds m_deadline{0};
    bool m_bSleeping = false;
    bool m_bInterrupted = false;
    long m_sleeps = 0;
};

// The application side of a disk-check task: gives the root the test sets and records every
// report with the clock's time.
class RecordingApp
{
public:
    explicit RecordingApp(ManualClock* clock = nullptr) : m_pClock(clock) {}

    std::string reportRawDataDisk(const tagDiskStat* record);
    void setRoot(const std::string& root);

    struct tagReport
    {
        std::chrono::milliseconds at;
        tagDiskStat stat;
    };
    std::vector<tagReport> reports();

private:
    ManualClock* m_pClock;
    std::mutex m_mutex; // guards both members
    std::string m_root;
    std::vector<tagReport> m_reports;
};

} // namespace disktest
