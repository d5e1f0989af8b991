#pragma once

#include "controller/CDiskCheckClock.h"
#include "controller/CDiskSettings.h"
#include "controller/tagDiskStat.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CMessages;
namespace platform
{
class IDiskInfo;
}

// The disk manager's worker: one thread that wakes every 10 s and, about every half check
// interval, measures the drive of the open log file and hands the result to the application
// (log-drive mode, 0). The drive-scan mode (any other) measures every recording disk of the
// machine, merges the reports of other processes and sends them all as one "$VLORV,754".
//
// Threads: the disk table, the countdown and the poster belong to the worker thread once it
// runs (before start() the constructing thread may measure). The report queue is guarded by
// m_reportMutex; putReport may be called from any thread.
class CDiskCheckTask
{
public:
    static constexpr std::chrono::milliseconds PERIOD{10000};
    static constexpr int MODE_LOG_DRIVE = 0;

    CDiskCheckTask(int mode, const tagDiskSettings& settings, CMessages* poster, platform::IDiskInfo& disks,
                   std::shared_ptr<IDiskCheckClock> clock);
    virtual ~CDiskCheckTask();
    CDiskCheckTask(const CDiskCheckTask&) = delete;
    CDiskCheckTask& operator=(const CDiskCheckTask&) = delete;

    void start();
    // Ends the worker at once (its sleep is interrupted) and joins it. A derived class calls
    // this in its destructor, before its callback goes.
    void stop();

    // Measures one drive into the emptied disk table; an unreadable drive leaves it empty.
    void addDiskStat(const std::string& root);
    // Free and total space of the drive in GiB; true when free space is at or below the limit
    // or cannot be measured (free and total then -1).
    bool isDiskSpaceLow(const std::string& root, double& freeGiB, double& totalGiB);
    // The table's record of the drive, a default record when it has none.
    tagDiskStat record(const std::string& root) const;
    const std::map<std::string, tagDiskStat>& table() const { return m_table; }

    // A "$VLORV,753" report of another process, merged at the next drive-scan pass.
    void putReport(std::string text);
    // One pass of the drive-scan mode: measures, merges, sends the "$VLORV,754" report and
    // returns its text.
    std::string scanDrives();

protected:
    // The application's callback: with no record it returns the log drive root; with a record
    // it reports that record.
    virtual std::string reportRawDataDisk(const tagDiskStat* record) = 0;

private:
    void run();
    int logDriveStep(int countdown);
    int driveScanStep(int countdown);
    // The record of one drive, or false when its volume cannot be read.
    bool measure(const std::string& root, tagDiskStat& stat);
    // Parses a 753 report into `table`; false when it is malformed.
    static bool mergeReport(const std::string& text, std::map<std::string, tagDiskStat>& table);
    std::vector<std::string> takeReports();
    void sendScanReport(const std::string& text);

    const int m_iMode;
    const tagDiskSettings m_settings;
    CMessages* m_pPoster; // the manager's own; may be null
    platform::IDiskInfo& m_disks;
    std::shared_ptr<IDiskCheckClock> m_pClock;

    std::map<std::string, tagDiskStat> m_table;

    std::mutex m_reportMutex; // guards m_reports
    std::deque<std::string> m_reports;

    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};
