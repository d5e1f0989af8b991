// The disk manager's worker on disks of the test's making: what it measures and reports, when,
// and the drive-scan mode with the reports of other processes.
#include "controller/CDoDiskCheck.h"
#include "db/CDBoperations.h"
#include "db/CMessages.h"
#include "db/SuiteDatabase.h"
#include "tests/controller/ControllerTestSupport.h"
#include "tests/controller/DiskTestSupport.h"
#include "tools/qrx-suitedb/CSuiteDbBuilder.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace
{

using namespace disktest;
using ctltest::TempSuite;
using Task = CDoDiskCheck<RecordingApp>;

// One settings folder for the whole process: the token store keeps the first one it sees.
TempSuite& suite()
{
    ctltest::ensureQtApplication();
    static TempSuite folder;
    return folder;
}

class DiskCheck : public ::testing::Test
{
protected:
    void SetUp() override { suite().writeTokens({}); }

    std::unique_ptr<Task> task(const tagDiskSettings& settings = {},
                               int mode = CDiskCheckTask::MODE_LOG_DRIVE, CMessages* poster = nullptr)
    {
        return std::make_unique<Task>(m_app, &RecordingApp::reportRawDataDisk, mode, settings, poster,
                                      m_disks, m_clock);
    }

    FakeDisks m_disks;
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
    RecordingApp m_app{m_clock.get()};
};

struct SettingsCase
{
    const char* name;
    std::string basic;
    int limit;
    int interval;
    std::string address;
    tagDiskSettings expected;
};

void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

tagDiskSettings settings(const std::string& basic, double limit, int interval, const std::string& address)
{
    tagDiskSettings s;
    s.basicLabel = basic;
    s.limitGiB = limit;
    s.intervalMs = interval;
    s.reportAddress = address;
    return s;
}

class DiskSettings : public ::testing::TestWithParam<SettingsCase>
{
};

TEST_P(DiskSettings, DefaultsAndClamps)
{
    const SettingsCase& c = GetParam();
    const tagDiskSettings s = tagDiskSettings::from(c.basic, c.limit, c.interval, c.address);
    EXPECT_EQ(s.basicLabel, c.expected.basicLabel);
    EXPECT_EQ(s.limitGiB, c.expected.limitGiB);
    EXPECT_EQ(s.intervalMs, c.expected.intervalMs);
    EXPECT_EQ(s.reportAddress, c.expected.reportAddress);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, DiskSettings,
    ::testing::Values(
        SettingsCase{"unset", "", 0, 0, "", settings("RAW", 100, 180000, "localhost:4817")},
        SettingsCase{"given", "DISK", 5, 20000, "127.0.0.1:9", settings("DISK", 5, 20000, "127.0.0.1:9")},
        SettingsCase{"negativeLimit", "", -3, 0, "", settings("RAW", 1, 180000, "localhost:4817")},
        SettingsCase{"limitOne", "", 1, 0, "", settings("RAW", 1, 180000, "localhost:4817")}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST_F(DiskCheck, SettingsAreReadFromTheTokens)
{
    suite().writeTokens(
        {{"LOW_DISKSPACE_WARNING_LIMIT", -5}, {"LOW_DISKSPACE_CHECK_INTERVAL", 20000}},
        {{"DISK_VOLUME_LABEL_BASIC_NAME", "REC"}, {"DISK_STATUS_REPORT_ADDR", "127.0.0.1:4999"}});
    const tagDiskSettings s = tagDiskSettings::read();
    EXPECT_EQ(s.limitGiB, 1.0);
    EXPECT_EQ(s.intervalMs, 20000);
    EXPECT_EQ(s.basicLabel, "REC");
    EXPECT_EQ(s.reportAddress, "127.0.0.1:4999");
}

// One measured drive: its kind by label, and when it counts as low.
struct MeasureCase
{
    const char* name;
    std::string label;
    bool spaceReadable;
    double freeGiB;
    std::string fullDebugDisk; // the token, empty: unset
    int kind;
    int low;
};

void PrintTo(const MeasureCase& c, std::ostream* os)
{
    *os << c.name;
}

class DiskMeasure : public DiskCheck, public ::testing::WithParamInterface<MeasureCase>
{
};

TEST_P(DiskMeasure, KindAndLowFlag)
{
    const MeasureCase& c = GetParam();
    std::map<std::string, std::string> texts;
    if (!c.fullDebugDisk.empty())
        texts["FULLDEBUGDISK"] = c.fullDebugDisk;
    suite().writeTokens({}, texts);
    m_disks.set("D:\\", {c.label, c.spaceReadable, gib(c.freeGiB), gib(2000)});
    const auto check = task();
    check->addDiskStat("D:\\");
    ASSERT_EQ(check->table().size(), 1u);
    const tagDiskStat stat = check->record("D:\\");
    EXPECT_EQ(stat.drive, "D:\\");
    EXPECT_EQ(stat.label, c.label);
    EXPECT_EQ(stat.kind, c.kind);
    EXPECT_EQ(stat.low, c.low);
    EXPECT_EQ(stat.limit, 100.0);
    EXPECT_NEAR(stat.freeSpace, c.spaceReadable ? c.freeGiB : -1.0, 1e-6);
    EXPECT_NEAR(stat.totalSpace, c.spaceReadable ? 2000.0 : -1.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, DiskMeasure,
    ::testing::Values(MeasureCase{"recordingDisk", "RAWDATA2", true, 512.25, "", 1, 0},
                      MeasureCase{"otherDisk", "DATA", true, 512.25, "", 2, 0},
                      MeasureCase{"labelIsCaseSensitive", "rawdata", true, 512.25, "", 2, 0},
                      MeasureCase{"unlabelledWithoutDebugToken", "", true, 512.25, "", 2, 0},
                      MeasureCase{"atTheLimit", "RAW1", true, 100.0, "", 1, 1},
                      MeasureCase{"justAboveTheLimit", "RAW1", true, 100.01, "", 1, 0},
                      MeasureCase{"debugLabelAlwaysLow", "FULL", true, 1500.0, "FULL", 2, 1},
                      MeasureCase{"debugLabelOfAnotherDisk", "RAW1", true, 1500.0, "FULL", 1, 0},
                      MeasureCase{"spaceUnreadable", "RAW1", false, 0, "", 1, 1}),
    [](const ::testing::TestParamInfo<MeasureCase>& info) { return std::string(info.param.name); });

TEST_F(DiskCheck, UnreadableVolumeLeavesTheTableEmptyAndGivesADefaultRecord)
{
    m_disks.set("D:\\", {"RAW1", true, gib(10), gib(20)});
    const auto check = task();
    check->addDiskStat("D:\\");
    check->addDiskStat("E:\\");
    EXPECT_TRUE(check->table().empty()) << "each measurement starts from an empty table";
    const tagDiskStat stat = check->record("E:\\");
    EXPECT_EQ(stat.drive, "");
    EXPECT_EQ(stat.kind, 0);
    EXPECT_EQ(stat.low, 0);
    EXPECT_EQ(stat.limit, -1.0);
    EXPECT_EQ(stat.freeSpace, -1.0);
}

std::vector<long> reportTimes(RecordingApp& app)
{
    std::vector<long> seconds;
    for (const RecordingApp::tagReport& report : app.reports())
        seconds.push_back(static_cast<long>(report.at.count() / 1000));
    return seconds;
}

TEST_F(DiskCheck, ReportsComeAfterTenKSecondsAndThenEveryTenKPlusOne)
{
    struct Case
    {
        int interval;
        std::vector<long> times;
    };
    for (const Case& c : {Case{20000, {10, 30, 50}}, Case{180000, {90, 190}}, Case{25000, {20, 50}}})
    {
        SCOPED_TRACE(c.interval);
        m_clock = std::make_shared<ManualClock>();
        RecordingApp app(m_clock.get());
        app.setRoot("D:\\");
        m_disks.set("D:\\", {"RAW1", true, gib(500), gib(1000)});
        Task check(app, &RecordingApp::reportRawDataDisk, CDiskCheckTask::MODE_LOG_DRIVE,
                   settings("RAW", 100, c.interval, ""), nullptr, m_disks, m_clock);
        check.start();
        ASSERT_TRUE(m_clock->runUntil(std::chrono::seconds(c.times.back() + 5)));
        EXPECT_EQ(reportTimes(app), c.times);
        ASSERT_FALSE(app.reports().empty());
        EXPECT_EQ(app.reports()[0].stat.label, "RAW1");
        EXPECT_DOUBLE_EQ(app.reports()[0].stat.freeSpace, 500.0);
    }
}

TEST_F(DiskCheck, NothingIsReportedBeforeALogFileIsOpen)
{
    m_disks.set("D:\\", {"RAW1", true, gib(500), gib(1000)});
    const auto check = task(settings("RAW", 100, 20000, ""));
    check->start();
    ASSERT_TRUE(m_clock->runUntil(25s));
    EXPECT_TRUE(m_app.reports().empty());
    m_app.setRoot("D:\\");
    ASSERT_TRUE(m_clock->runUntil(55s));
    EXPECT_EQ(reportTimes(m_app), (std::vector<long>{30, 50}));
}

TEST_F(DiskCheck, AnUnreadableDriveIsReportedWithADefaultRecord)
{
    m_app.setRoot("Q:\\");
    const auto check = task(settings("RAW", 100, 20000, ""));
    check->start();
    ASSERT_TRUE(m_clock->runUntil(15s));
    ASSERT_EQ(m_app.reports().size(), 1u);
    EXPECT_EQ(m_app.reports()[0].stat.drive, "");
    EXPECT_EQ(m_app.reports()[0].stat.totalSpace, -1.0);
}

TEST_F(DiskCheck, StoppingEndsTheSleepAtOnce)
{
    m_disks.set("D:\\", {"RAW1", true, gib(500), gib(1000)});
    RecordingApp app;
    app.setRoot("D:\\");
    // A negative interval measures on every pass, so the first report shows the worker runs.
    auto check = std::make_unique<Task>(app, &RecordingApp::reportRawDataDisk, CDiskCheckTask::MODE_LOG_DRIVE,
                                        settings("RAW", 100, -1, ""), nullptr, m_disks,
                                        std::make_shared<CDiskCheckClock>());
    check->start();
    ASSERT_TRUE(ctltest::waitFor([&] { return !app.reports().empty(); }));
    const auto before = std::chrono::steady_clock::now();
    check.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(app.reports().size(), 1u);
}

// The drive-scan mode, which nothing in the program selects, on a suite database of its own
// for the syntax-error message.
class DriveScan : public DiskCheck
{
protected:
    void SetUp() override
    {
        DiskCheck::SetUp();
        static const bool connected = []
        {
            suitedb::tagSuiteDbOptions options;
            const suitedb::tagSuiteDbFiles files =
                suitedb::CSuiteDbBuilder(options).create(suite().settingsDir());
            suitedb::CSuiteDbBuilder::applyEnvironment(files);
            static CDBoperations database("Unknown");
            static CMessages poster;
            s_poster = &poster;
            return connectSuiteDatabase(database, poster) == 0;
        }();
        ASSERT_TRUE(connected);
        m_disks.set("/", {"", true, gib(50), gib(100)});
        m_disks.set("/srv/raw", {"RAWDATA2", true, gib(512.25), gib(1863.01)});
        m_disks.set("/srv/other", {"DATA", true, gib(10), gib(20)});
        m_disks.setDrives({"/", "/srv/raw", "/srv/other", "/gone"});
    }

    static int messages845()
    {
        sqlite3* db = nullptr;
        int count = -1;
        if (sqlite3_open_v2((suite().settingsDir() + "orv.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK)
        {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM arrivedMessages WHERE number = 845", -1, &stmt,
                                   nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW)
                count = sqlite3_column_int(stmt, 0);
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return count;
    }

    static CMessages* s_poster;
    ctltest::UdpListener m_receiver;
};

CMessages* DriveScan::s_poster = nullptr;

TEST_F(DriveScan, RecordingDisksAndTheRootAreReportedWithTheOthersReports)
{
    const auto check =
        task(settings("RAW", 100, 20000, "127.0.0.1:" + std::to_string(m_receiver.port())), 1, s_poster);
    const int before = messages845();
    check->putReport("$VLORV,753,10_3:D:\\,RAW1,1,0,100.00,512.25,1863.01,\n\r");
    check->putReport("$VLORV,753,10_4:E:\\,,1,1,100.00,2.5,10.0,\n\r");
    check->putReport("$VLORV,753,10_5:F:\\,RAW1,one,0,100.00,1.00,2.00,\n\r"); // malformed
    check->putReport("$VLORV,751,10_3:1048576,-1\n\r");                        // not a disk report
    const std::string text = check->scanDrives();
    const std::string expected = "$VLORV,754,4,"
                                 "/,,2,1,100.00,50.00,100.00,"
                                 "/srv/raw,RAWDATA2,1,0,100.00,512.25,1863.01,"
                                 "D:/,RAW1,1,0,100.00,512.25,1863.01,"
                                 "E:/,Not Defined,1,1,100.00,2.50,10.00,"
                                 "\n\r";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(m_receiver.receive(), expected);
    EXPECT_EQ(messages845(), before + 1);

    // Drives that are gone, and the reports already merged, leave the table.
    m_disks.setDrives({"/"});
    EXPECT_EQ(check->scanDrives(), "$VLORV,754,1,/,,2,1,100.00,50.00,100.00,\n\r");
}

TEST_F(DriveScan, FirstPassRunsAtOnceAndABadAddressSendsNothing)
{
    const auto check =
        task(settings("RAW", 100, 20000, "127.0.0.1:" + std::to_string(m_receiver.port())), 1, s_poster);
    check->start();
    ASSERT_TRUE(m_clock->runUntil(0s));
    const std::optional<std::string> first = m_receiver.receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->substr(0, 13), "$VLORV,754,2,");
    ASSERT_TRUE(m_clock->runUntil(25s));
    EXPECT_FALSE(m_receiver.receive(200ms)) << "the next pass comes after the full interval";
    ASSERT_TRUE(m_clock->runUntil(35s));
    EXPECT_TRUE(m_receiver.receive());

    const auto unaddressed = task(settings("RAW", 100, 20000, "nowhere"), 1, s_poster);
    EXPECT_EQ(unaddressed->scanDrives().substr(0, 13), "$VLORV,754,2,");
}

// The default address names the loopback host: the report goes out with the defaults.
TEST_F(DriveScan, TheDefaultReportAddressReachesTheLoopbackHost)
{
    ctltest::UdpListener defaultPort(4817);
    const tagDiskSettings defaults;
    ASSERT_EQ(defaults.reportAddress, "localhost:4817");
    const auto check = task(defaults, 1, s_poster);
    const std::string text = check->scanDrives();
    EXPECT_EQ(text.substr(0, 13), "$VLORV,754,2,");
    EXPECT_EQ(defaultPort.receive(), text);
}

} // namespace
