#include "tests/controller/ControllerTestSupport.h"

#include "controller/ControllerSignalIds.h"
#include "db/CDBoperations.h"
#include "db/CMessages.h"
#include "db/SuiteDatabase.h"
#include "distribution/CProjection.h"
#include "net/CUDPClient.h"
#include "tools/qrx-suitedb/CSuiteDbBuilder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFiles.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <boost/asio/ip/tcp.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace ctltest;
using qrxtest::readFile;
using C = CVXControl;

// A model code of no family of its own: its ports are 10 x (1000 + 2043) + 77 + n.
const int MODEL = 2043;
const int SERIAL = 77;
const char PROCESS[] = "QRX_TEST";

uint16_t port(int n)
{
    return sounderPort(MODEL, SERIAL, n);
}

// A suite database of the fixture tool in the settings folder, connected as the main pair.
class Startup : public ::testing::Test
{
protected:
    void makeSuite(const std::vector<suitedb::tagTokenRow>& tokens = {}, const char* process = PROCESS)
    {
        ensureQtApplication();
        suitedb::tagSuiteDbOptions options;
        options.processName = process;
        options.modelCode = MODEL;
        options.serialNumber = SERIAL;
        options.tokens = tokens;
        m_files = suitedb::CSuiteDbBuilder(options).create(m_suite.settingsDir());
        suitedb::CSuiteDbBuilder::applyEnvironment(m_files);
        ASSERT_EQ(connectSuiteDatabase(g_dbOperations, g_messages), 0);
    }

    // Message numbers stored in the arrived-messages table, in order.
    std::vector<int> postedMessages() const
    {
        std::vector<int> numbers;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(m_files.database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return numbers;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT number FROM arrivedMessages", -1, &stmt, nullptr) == SQLITE_OK)
        {
            while (sqlite3_step(stmt) == SQLITE_ROW)
                numbers.push_back(sqlite3_column_int(stmt, 0));
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return numbers;
    }

    void execute(const char* sql) const
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_files.database.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    static void post(TestControl& control, int id, const std::string& text)
    {
        std::unique_ptr<char[]> bytes(new char[text.size() + 1]);
        text.copy(bytes.get(), text.size());
        CFsmSignal* signal = new CORVSignal(id, &control, std::move(bytes), static_cast<int>(text.size()));
        control.putInput(signal, true);
    }

    static bool hasJob(const TestControl& control, const std::string& job)
    {
        const std::vector<std::string> jobs = control.jobs();
        return std::find(jobs.begin(), jobs.end(), job) != jobs.end();
    }

    TempSuite m_suite;
    suitedb::tagSuiteDbFiles m_files;
};

const std::set<std::string> READ_JOBS = {"JobReadDB", "JobReadDBError", "JobWaitStart", "JobLoggingStopped"};

TEST_F(Startup, OpensItsPortsAndCreatesQrxIni)
{
    makeSuite();
    boost::asio::io_context io;
    boost::asio::ip::udp::socket state(io, {boost::asio::ip::make_address_v4("127.0.0.1"), port(3)});
    state.non_blocking(true);

    TestControl control(PROCESS, READ_JOBS);
    control.runInitJob(true);
    ASSERT_EQ(control.startFsm(1), 0);
    EXPECT_EQ(control.m_iModelCode, MODEL);
    EXPECT_EQ(control.m_iSerialNumber, SERIAL);

    const std::string ini = m_suite.settingsDir() + "qrx.ini";
    ASSERT_TRUE(std::filesystem::exists(ini));
    QSettings settings(QString::fromStdString(ini), QSettings::IniFormat);
    EXPECT_EQ(settings.value("VX_77/Notification/FileCloseNotificationIP").toString(), "127.0.0.1");
    EXPECT_EQ(settings.value("VX_77/Notification/FileCloseNotificationPort").toInt(), 4820);

    // The command socket answers on n 1; the reply goes to n 3 once the database is read.
    char buffer[64];
    std::size_t got = 0;
    auto reply = [&](std::chrono::milliseconds timeout) {
        return waitFor(
            [&] {
                boost::system::error_code ec;
                got = state.receive(boost::asio::buffer(buffer), 0, ec);
                return !ec;
            },
            timeout);
    };
    ASSERT_TRUE(ua::pusockudp::sendOnce("$VLORV,3", "127.0.0.1", port(1)));
    ASSERT_TRUE(waitFor([&] { return hasJob(control, "JobLoggingStopped"); }));
    EXPECT_FALSE(reply(200ms));
    ASSERT_TRUE(ua::pusockudp::sendOnce("$VLORV,6", "127.0.0.1", port(1)));
    ASSERT_TRUE(waitFor([&] { return control.getState() == C::NEW_WAIT_START; }));
    ASSERT_TRUE(ua::pusockudp::sendOnce("$VLORV,3", "127.0.0.1", port(1)));
    ASSERT_TRUE(reply(10s));
    EXPECT_EQ(std::string(buffer, got), "$VLORV,4,0\n\r");

    // The TCP broadcast server listens on n 6.
    EXPECT_TRUE(waitFor([&] {
        boost::asio::ip::tcp::socket client(io);
        boost::system::error_code ec;
        client.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port(6)}, ec);
        return !ec;
    }));
}

TEST_F(Startup, DatabaseReadLeadsToWaitStart)
{
    makeSuite();
    execute("INSERT INTO qrx_additional_log(id, datagram_id) VALUES(1, 52019)");
    TestControl control(PROCESS, READ_JOBS);
    control.runInitJob(true);
    ASSERT_EQ(control.startFsm(1), 0);
    post(control, qrxsig::VLORV_6, "$VLORV,6");
    ASSERT_TRUE(waitFor([&] { return hasJob(control, "JobWaitStart"); }));
    EXPECT_TRUE(waitFor([&] { return control.getState() == C::NEW_WAIT_START; }));
    EXPECT_EQ(control.additionalLogIds(), std::vector<int32_t>{52019});
    EXPECT_EQ(control.waterColumnIds(), (std::vector<int32_t>{52023, 52017, 52029}));
    EXPECT_EQ(control.routes().size(), 12u);
}

// The survey of the group "TEST" and its projection set-up, copied into the survey's grid folder.
TEST_F(Startup, DatabaseReadTakesTheSurveyAndItsProjection)
{
    makeSuite();
    const std::string grids = m_suite.root() + "/grids";
    {
        QSettings survey(QString::fromStdString(m_suite.settingsDir() + "SurveyInfo.ini"), QSettings::IniFormat);
        survey.setValue("Common/GridDataRoot", QString::fromStdString(grids));
        survey.setValue("TEST/CurrentSurvey", "Harbour");
        survey.setValue("TEST/Projection", "UTM32N");
        survey.setValue("TEST/Comment", QString(1200, 'c'));
    }
    std::filesystem::create_directories(m_suite.settingsDir() + "proj4");
    CProjection().makeUtmProjSetup(60.0, 5.0);

    TestControl control(PROCESS, {"JobReadDB", "JobWaitStart", "JobChgSurvey"});
    control.runInitJob(true);
    ASSERT_EQ(control.startFsm(1), 0);
    post(control, qrxsig::VLORV_6, "$VLORV,6");
    ASSERT_TRUE(waitFor([&] { return control.getState() == C::NEW_WAIT_START; }));
    EXPECT_EQ(control.m_strSurveyName, "Harbour");
    EXPECT_EQ(control.m_strSurveyComment, std::string(999, 'c'));

    const std::string copy = grids + "/Harbour/orv_projv6.txt";
    EXPECT_EQ(readFile(copy), readFile(m_suite.settingsDir() + "proj4/UTM32N.projsetup"));
    CProjection* projection = control.getProjection();
    ASSERT_NE(projection, nullptr);
    EXPECT_EQ(projection, projectionInstance());
    EXPECT_EQ(projection->projectionFile(), copy);
    double northing = 0;
    double easting = 0;
    ASSERT_EQ(projection->projectLatLon(60.0, 5.0, &northing, &easting), 0);
    EXPECT_NEAR(northing, 665815720, 1);
    EXPECT_NEAR(easting, 27697992, 1);

    // A survey change reloads the name, not the projection.
    {
        QSettings survey(QString::fromStdString(m_suite.settingsDir() + "SurveyInfo.ini"), QSettings::IniFormat);
        survey.setValue("TEST/CurrentSurvey", "North");
    }
    post(control, qrxsig::VLORV_6, "$VLORV,6");
    ASSERT_TRUE(waitFor([&] {
        const std::vector<std::string> jobs = control.jobs();
        return std::find(jobs.begin(), jobs.end(), "JobChgSurvey") != jobs.end();
    }));
    control.stopFsm(); // the dispatcher ends its job first: what it wrote may be read
    EXPECT_EQ(control.m_strSurveyName, "North");
    EXPECT_EQ(projection->projectionFile(), copy);
    EXPECT_FALSE(std::filesystem::exists(grids + "/North"));
}

TEST_F(Startup, FailedDatabaseReadStaysInDbInitAndCanBeRepeated)
{
    makeSuite();
    execute("DROP TABLE qrx_additional_log");
    TestControl control(PROCESS, READ_JOBS);
    control.runInitJob(true);
    ASSERT_EQ(control.startFsm(1), 0);
    post(control, qrxsig::VLORV_6, "$VLORV,6");
    ASSERT_TRUE(waitFor([&] { return hasJob(control, "JobReadDBError"); }));
    EXPECT_EQ(control.getState(), C::NEW_DBINIT);
    control.clearJobs();
    post(control, qrxsig::VLORV_6, "$VLORV,6");
    ASSERT_TRUE(waitFor([&] { return hasJob(control, "JobReadDBError"); }));
    EXPECT_FALSE(hasJob(control, "JobWaitStart"));
    EXPECT_EQ(control.getState(), C::NEW_DBINIT);
    EXPECT_EQ(control.routes().size(), 12u);
}

TEST_F(Startup, MissingProcessRowPostsMessageAndBindsNothing)
{
    makeSuite({}, "QRX_OTHER");
    LogCapture log("QRXCtrl");
    TestControl control(PROCESS, READ_JOBS);
    control.runInitJob(true);
    testing::internal::CaptureStderr();
    const int started = control.startFsm(1);
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_EQ(started, 0);
    // Not only in the trace: the user sees why the process stays idle.
    const std::string said = std::string("Not able to read QRX process parameters for ") + PROCESS;
    EXPECT_EQ(log.count(said), 1) << log.all();
    EXPECT_NE(errors.find("ERROR: " + said), std::string::npos) << errors;
    const std::vector<int> posted = postedMessages();
    EXPECT_NE(std::find(posted.begin(), posted.end(), 509), posted.end());
    EXPECT_EQ(control.m_iModelCode, 0);
    EXPECT_FALSE(std::filesystem::exists(m_suite.settingsDir() + "qrx.ini"));
}

struct IntervalCase
{
    const char* name;
    const char* value;
    int message;
};

void PrintTo(const IntervalCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileSizeInterval : public Startup, public ::testing::WithParamInterface<IntervalCase>
{
};

TEST_P(FileSizeInterval, OutOfRangeValuesAreReported)
{
    makeSuite({{"FILE_SIZE_INTERVAL", 2, GetParam().value, ""}}, "QRX_OTHER");
    TestControl control(PROCESS, READ_JOBS);
    control.runInitJob(true);
    ASSERT_EQ(control.startFsm(1), 0);
    const std::vector<int> posted = postedMessages();
    for (int message : {525, 526, 527})
        EXPECT_EQ(std::count(posted.begin(), posted.end(), message), message == GetParam().message ? 1 : 0)
            << "message " << message;
}

INSTANTIATE_TEST_SUITE_P(Values, FileSizeInterval,
                         ::testing::Values(IntervalCase{"off", "0", 525}, IntervalCase{"tooSmall", "1000", 526},
                                           IntervalCase{"tooLarge", "400000", 527},
                                           IntervalCase{"negative", "-1", 527}, IntervalCase{"inRange", "10000", 0}),
                         [](const ::testing::TestParamInfo<IntervalCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
