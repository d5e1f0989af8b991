// The disk manager with the controller: the "$VLORV,753" report that reaches the controller's
// queue, on disks of the test's making, on a real folder and on a small tmpfs, and the manager
// that the controller's constructor makes.
#include "controller/CDiskManager.h"
#include "controller/ControllerSignalIds.h"
#include "tests/controller/ControllerTestSupport.h"
#include "tests/controller/DiskTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace
{

using namespace disktest;
using ctltest::TempSuite;
using ctltest::TestControl;
namespace fs = std::filesystem;

TempSuite& suite()
{
    ctltest::ensureQtApplication();
    static TempSuite folder;
    return folder;
}

// A controller in its idle state that keeps the text of every disk report it is posted.
class ReportControl : public TestControl
{
public:
    using CVXControl::setDriveRoot;
    using TestControl::TestControl;

    std::vector<std::string> reports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

protected:
    bool interceptJob(const char* job, CORVSignal*& signal) override
    {
        if (signal != nullptr && signal->getSignalId() == qrxsig::VLORV_753)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reports.emplace_back(signal->data(), signal->dataLen());
        }
        return TestControl::interceptJob(job, signal);
    }

private:
    std::mutex m_mutex; // guards m_reports
    std::vector<std::string> m_reports;
};

class DiskManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        suite().writeTokens({{"LOW_DISKSPACE_CHECK_INTERVAL", 20000}});
        m_drive = suite().root() + "/d";
        fs::create_directories(m_drive);
        ::setenv("QRX_DRIVE_D", m_drive.c_str(), 1);
        m_control = std::make_unique<ReportControl>();
        m_control->m_iModelCode = 10;
        m_control->m_iSerialNumber = 3;
        ASSERT_EQ(m_control->startFsm(1), 0);
    }
    void TearDown() override
    {
        m_manager.reset();
        m_control.reset();
        if (m_bMounted)
            ::umount2(m_drive.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(m_drive, ec);
        ::unsetenv("QRX_DRIVE_D");
    }

    void makeManager(platform::IDiskInfo& disks)
    {
        m_manager = std::make_unique<CDiskManager<CVXControl>>(
            *m_control, &CVXControl::reportRawDataDisk, CDiskCheckTask::MODE_LOG_DRIVE, disks, m_clock);
    }

    // The report of the first pass that measures, with the drive of a line file open.
    std::string firstReport()
    {
        m_control->setDriveRoot("D:\\s\\0001_L.vlall");
        EXPECT_TRUE(m_clock->runUntil(15s));
        EXPECT_TRUE(ctltest::waitFor([&] { return !m_control->reports().empty(); }));
        const std::vector<std::string> reports = m_control->reports();
        return reports.empty() ? std::string() : reports.front();
    }

    std::string m_drive;
    bool m_bMounted = false;
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
    std::unique_ptr<ReportControl> m_control;
    std::unique_ptr<CDiskManager<CVXControl>> m_manager;
};

TEST_F(DiskManager, ReportOfALabelledRecordingDrive)
{
    FakeDisks disks;
    disks.set("D:\\", {"RAW1", true, gib(512.25), gib(1863.01)});
    makeManager(disks);
    EXPECT_EQ(firstReport(), "$VLORV,753,10_3:D:\\,RAW1,1,0,100.00,512.25,1863.01,\n\r");
}

TEST_F(DiskManager, NoReportUntilALogFileIsOpen)
{
    FakeDisks disks;
    disks.set("D:\\", {"RAW1", true, gib(512.25), gib(1863.01)});
    makeManager(disks);
    ASSERT_TRUE(m_clock->runUntil(25s));
    EXPECT_TRUE(m_control->reports().empty());
    EXPECT_EQ(m_control->reportRawDataDisk(nullptr), "");
    m_control->setDriveRoot("D:\\s\\0001_L.vlall");
    EXPECT_EQ(m_control->reportRawDataDisk(nullptr), "D:\\");
    ASSERT_TRUE(m_clock->runUntil(35s));
    EXPECT_TRUE(ctltest::waitFor([&] { return m_control->reports().size() == 1; }));
}

// The report's fields after "<model>_<serial>:".
std::vector<std::string> fieldsOf(const std::string& report)
{
    std::vector<std::string> fields;
    std::string field;
    for (char c : report.substr(report.find(':') + 1))
    {
        if (c == ',')
        {
            fields.push_back(field);
            field.clear();
        }
        else
        {
            field += c;
        }
    }
    return fields;
}

TEST_F(DiskManager, ReportOfARealFolderIsWhatStatvfsGives)
{
    makeManager(platform::systemDiskInfo());
    const std::string report = firstReport();
    struct statvfs vfs
    {
    };
    ASSERT_EQ(::statvfs(m_drive.c_str(), &vfs), 0);
    const double gibBytes = 1024.0 * 1024.0 * 1024.0;
    const double freeGiB = static_cast<double>(vfs.f_bavail) * vfs.f_frsize / gibBytes;
    const double totalGiB = static_cast<double>(vfs.f_blocks) * vfs.f_frsize / gibBytes;

    ASSERT_EQ(report.substr(0, 16), "$VLORV,753,10_3:");
    ASSERT_EQ(report.substr(report.size() - 3), ",\n\r");
    const std::vector<std::string> f = fieldsOf(report);
    ASSERT_EQ(f.size(), 7u) << report;
    EXPECT_EQ(f[0], "D:\\");
    EXPECT_EQ(f[2], f[1].empty() ? "2" : f[1].find("RAW") != std::string::npos ? "1" : "2");
    EXPECT_EQ(f[3], freeGiB > 100.0 ? "0" : "1");
    EXPECT_EQ(f[4], "100.00");
    EXPECT_NEAR(std::stod(f[5]), freeGiB, 0.01);
    EXPECT_NEAR(std::stod(f[6]), totalGiB, 0.01);
    char total[32];
    std::snprintf(total, sizeof total, "%.2f", totalGiB);
    EXPECT_EQ(f[6], total);
}

TEST_F(DiskManager, ReportOfASmallTmpfs)
{
    if (::mount("qrxtest", m_drive.c_str(), "tmpfs", 0, "size=8m") != 0)
        GTEST_SKIP() << "this process cannot mount a tmpfs";
    m_bMounted = true;
    makeManager(platform::systemDiskInfo());
    // Unlabelled, 8 MiB of 2^30: kind 2, low against the 100 GiB limit.
    EXPECT_EQ(firstReport(), "$VLORV,753,10_3:D:\\,,2,1,100.00,0.01,0.01,\n\r");
}

TEST_F(DiskManager, AnUnreadableDriveReportsTheDefaultRecord)
{
    FakeDisks disks;
    makeManager(disks);
    EXPECT_EQ(firstReport(), "$VLORV,753,10_3:,,0,0,-1.00,-1.00,-1.00,\n\r");
}

// The manager that the controller makes for itself, on real time.
TEST(DiskManagerOfTheController, ReportsTheLogDriveAndStopsAtOnce)
{
    suite().writeTokens({{"DISK_SWAP_MANAGEMENT", 1}, {"LOW_DISKSPACE_CHECK_INTERVAL", 20000}});
    const std::string drive = suite().root() + "/c";
    fs::create_directories(drive);
    ::setenv("QRX_DRIVE_D", drive.c_str(), 1);
    auto control = std::make_unique<ReportControl>();
    control->setDriveRoot("D:\\s\\0001_L.vlall");
    ASSERT_EQ(control->startFsm(1), 0);
    ASSERT_TRUE(ctltest::waitFor([&] { return !control->reports().empty(); }, 30s));
    EXPECT_EQ(control->reports().front().substr(0, 17), "$VLORV,753,0_0:D:");
    const auto before = std::chrono::steady_clock::now();
    control.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "the worker's sleep ends when it is stopped";
    ::unsetenv("QRX_DRIVE_D");
    std::error_code ec;
    fs::remove_all(drive, ec);
}

} // namespace
