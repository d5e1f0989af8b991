// Survey lines through the controller as the suite drives it: the real start-up on a suite
// database of the fixture tool, commands on the real command socket, and datagram signals
// posted at the back of the external queue as the processing-unit link posts them.
//
// Every test runs its own sounder: model 2060 and a serial of its own, a multiple of 10, so its
// fixed local ports (30600 + serial + n, n 1 to 7) are its alone and the tests run side by side.
#include "tests/controller/ControllerTestSupport.h"
#include "tests/fsm/FsmTestSupport.h"

#include "controller/CStatusSentence.h"
#include "controller/ControllerSignalIds.h"
#include "db/CDBoperations.h"
#include "db/CMessages.h"
#include "db/SuiteDatabase.h"
#include "net/CUDPClient.h"
#include "tests/support/DatagramBuilder.h"
#include "tools/qrx-suitedb/CSuiteDbBuilder.h"
#include "util/SounderModels.h"
#include "util/StringUtils.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QtGlobal>

#include <boost/asio/ip/tcp.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

using namespace ctltest;
namespace fs = std::filesystem;
namespace asio = boost::asio;
using C = CVXControl;

const int MODEL = 2060;
const char PROCESS[] = "QRX_ROAD";
const char SURVEY[] = "Harbour";

// Qt's debug texts, to see when the TCP broadcast server has taken a client.
std::mutex g_qtMutex;
std::vector<std::string> g_qtMessages;

void recordQtMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::lock_guard<std::mutex> lock(g_qtMutex);
    g_qtMessages.push_back(text.toStdString());
}

bool qtMessageSeen(const std::string& part)
{
    std::lock_guard<std::mutex> lock(g_qtMutex);
    for (const std::string& m : g_qtMessages)
        if (m.find(part) != std::string::npos)
            return true;
    return false;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A controller whose jobs all run, recording their names.
class RoadControl : public TestControl
{
public:
    using CVXControl::lineFiles;
    using CVXControl::m_bWcSeparate;
    using CVXControl::m_strCurrFile;
    using TestControl::TestControl;
    // No job may reach this class's override once it is being torn down.
    ~RoadControl() override { stopFsm(); }

protected:
    bool interceptJob(const char* job, CORVSignal*& signal) override
    {
        TestControl::interceptJob(job, signal);
        return false;
    }
};

// A UDP socket on a fixed port of 127.0.0.1 (one of this test's own sounder ports).
class PortListener
{
public:
    explicit PortListener(uint16_t port) : m_socket(m_io)
    {
        m_socket.open(asio::ip::udp::v4());
        m_socket.bind({asio::ip::make_address_v4("127.0.0.1"), port});
        m_socket.non_blocking(true);
    }
    std::optional<std::string> receive(std::chrono::milliseconds timeout = 10s)
    {
        char buffer[65536];
        std::size_t got = 0;
        if (!waitFor(
                [&]
                {
                    boost::system::error_code ec;
                    got = m_socket.receive(asio::buffer(buffer), 0, ec);
                    return !ec;
                },
                timeout))
            return std::nullopt;
        return std::string(buffer, got);
    }

private:
    asio::io_context m_io;
    asio::ip::udp::socket m_socket;
};

// A client of the TCP broadcast server: collects the bytes it is sent.
class BroadcastClient
{
public:
    explicit BroadcastClient(uint16_t port) : m_socket(m_io)
    {
        EXPECT_TRUE(waitFor(
            [&]
            {
                boost::system::error_code ec;
                m_socket.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
                if (ec)
                    m_socket.close();
                return !ec;
            }));
        m_socket.non_blocking(true);
    }
    // Everything received once at least `bytes` have come, or what came before the timeout.
    std::string read(std::size_t bytes, std::chrono::milliseconds timeout = 10s)
    {
        waitFor(
            [&]
            {
                char buffer[65536];
                boost::system::error_code ec;
                const std::size_t got = m_socket.read_some(asio::buffer(buffer), ec);
                if (!ec)
                    m_received.append(buffer, got);
                return m_received.size() >= bytes;
            },
            timeout);
        return m_received;
    }

private:
    asio::io_context m_io;
    asio::ip::tcp::socket m_socket;
    std::string m_received;
};

struct tagRoadOptions
{
    explicit tagRoadOptions(int serialNumber = 0) : serial(serialNumber) {}
    tagRoadOptions& separateWaterColumn()
    {
        waterColumnSeparate = true;
        return *this;
    }
    tagRoadOptions& withSubscriber()
    {
        subscriber = true;
        return *this;
    }
    tagRoadOptions& env(const std::string& name, const std::string& value)
    {
        environment[name] = value;
        return *this;
    }
    tagRoadOptions& execute(const std::string& statement)
    {
        sql.push_back(statement);
        return *this;
    }

    int serial;
    int model = MODEL;
    bool waterColumnSeparate = false;
    bool subscriber = false;
    LogTrace* trace = nullptr;                      // the data trace, when a test reads it
    std::map<std::string, std::string> environment; // set before the controller is made
    std::vector<std::string> sql;                   // run on the suite database before it starts
};

class LineRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        qInstallMessageHandler(recordQtMessage);
        m_drive = m_suite.root() + "/d";
        ::setenv("QRX_DRIVE_D", m_drive.c_str(), 1);
        ::setenv("CHILDSTUB_RECORD", (m_suite.root() + "/children.txt").c_str(), 1);
        for (const char* program : {"QRX_PROCESSLINE_PROGRAM", "QRX_POINTCLOUD_PROGRAM", "QRX_MERGE_PROGRAM"})
            ::setenv(program, CHILDSTUB_PATH, 1);
    }

    void TearDown() override
    {
        if (m_control)
            m_control->m_strLastDefaultFile.clear(); // no 3 s wait to remove it at tear-down
        m_control.reset();
        qInstallMessageHandler(nullptr);
        // A child may still be appending its record.
        std::error_code ec;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (fs::remove_all(m_suite.root() + "/d", ec), ec && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
    }

    uint16_t port(int n) const { return sounderPort(m_options.model, m_options.serial, n); }
    std::string sounder() const { return "VX_" + std::to_string(m_options.serial); }

    // Starts the controller on a suite of its own and reads the database (state 3).
    void start(const tagRoadOptions& options)
    {
        m_options = options;
        for (const auto& [name, value] : options.environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        suitedb::tagSuiteDbOptions suite;
        suite.processName = PROCESS;
        suite.modelCode = options.model;
        suite.serialNumber = options.serial;
        suite.sounderName = sounder();
        suite.mcastPort = 31000 + options.serial;
        suite.tokens = {
            {"FANEX_DISABLE", 2, "1", ""},
            {"FILE_SIZE_INTERVAL", 2, "300000", ""},
            {"INST_PARAM_PU_WATERCOLUMN_LOG_SEP", 2, options.waterColumnSeparate ? "1" : "0", ""}};
        m_files = suitedb::CSuiteDbBuilder(suite).create(m_suite.settingsDir());
        suitedb::CSuiteDbBuilder::applyEnvironment(m_files);
        for (const std::string& statement : options.sql)
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(m_files.database.c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << statement;
            sqlite3_close(db);
        }
        ASSERT_EQ(connectSuiteDatabase(g_dbOperations, g_messages), 0);
        {
            QSettings ini(QString::fromStdString(m_suite.settingsDir() + "qrx.ini"), QSettings::IniFormat);
            ini.setValue(QString::fromStdString(sounder() + "/Notification/FileCloseNotificationIP"),
                         "127.0.0.1");
            ini.setValue(QString::fromStdString(sounder() + "/Notification/FileCloseNotificationPort"),
                         m_notices.port());
            // The survey of the process's group (the name without "QRX_").
            QSettings survey(QString::fromStdString(m_suite.settingsDir() + "SurveyInfo.ini"),
                             QSettings::IniFormat);
            survey.setValue("Common/GridDataRoot", "D:/grids");
            survey.setValue("ROAD/CurrentSurvey", SURVEY);
        }
        m_control = std::make_unique<RoadControl>(PROCESS);
        m_control->runInitJob(true);
        if (options.trace != nullptr)
            m_control->setTrace(options.trace, CFsm::TRACE_DATA);
        m_control->m_iRequestPort = m_requests.port();
        if (options.subscriber)
        {
            auto subscriber = std::make_unique<RecordingSubscriber>();
            m_subscriber = subscriber.get();
            m_control->m_pDatagramSubscriber = std::move(subscriber);
        }
        ASSERT_EQ(m_control->startFsm(1), 0);
        m_mainApp = std::make_unique<PortListener>(port(2));
        command("$VLORV,6\n\r");
        ASSERT_TRUE(waitState(C::NEW_WAIT_START));
    }

    void command(const std::string& text)
    {
        ASSERT_TRUE(ua::pusockudp::sendOnce(text, "127.0.0.1", port(1)));
    }

    bool waitState(int state)
    {
        // A start() that failed an assertion left no controller.
        return m_control && waitFor([&] { return m_control->getState() == state; });
    }

    // A member the dispatcher writes, read while it waits for the next signal: the state, stored
    // after every job, orders the jobs before the read; the job record's lock, taken after it,
    // orders the read before the jobs that follow.
    template <typename T> T controllerValue(const T& member) const
    {
        m_control->getState();
        const T value = member;
        m_control->jobs();
        return value;
    }

    // A datagram signal, posted as the processing-unit link posts it.
    void post(int id, const std::string& dgm)
    {
        std::unique_ptr<char[]> bytes(new char[dgm.size()]);
        dgm.copy(bytes.get(), dgm.size());
        CFsmSignal* signal =
            new CORVSignal(id, m_control.get(), std::move(bytes), static_cast<int>(dgm.size()));
        m_control->putInput(signal, true);
    }

    qrxtest::DgmHeaderSpec header(uint32_t sec = 1668168184) const
    {
        qrxtest::DgmHeaderSpec h;
        h.echoSounderId = static_cast<uint16_t>(m_options.model);
        h.systemId = static_cast<uint8_t>(m_options.serial);
        h.timeSec = sec;
        return h;
    }
    std::string iip(uint32_t sec = 1668168184) const
    {
        return qrxtest::DatagramBuilder("#IIP", header(sec))
            .appendZeros(6)
            .append("POSI[1];X=0.5,POSI[1];Y=0.25,VXXI:SWLZ=0;,")
            .build();
    }
    std::string iop() const { return qrxtest::makeGeneric("#IOP", header(), 24); }
    std::string svp() const { return qrxtest::makeGeneric("#SVP", header(), 32); }
    std::string mrz(uint16_t ping) const
    {
        qrxtest::MrzSpec spec;
        spec.header = header();
        spec.pingCnt = ping;
        return qrxtest::makeMrz(spec);
    }
    std::string spo(uint32_t sec = 1668168190) const
    {
        qrxtest::SpoSpec spec;
        spec.header = header(sec);
        spec.latitude_deg = 59.0;
        spec.longitude_deg = 10.0;
        return qrxtest::makeSpo(spec);
    }
    std::string mwc(uint16_t ping) const
    {
        qrxtest::MwcSpec spec;
        spec.header = header();
        spec.pingCnt = ping;
        return qrxtest::makeMwc(spec);
    }

    // Answers the parameter request: the "#IIP", "#IOP" and "#SVP" the sounder sends again.
    std::string answerRequest()
    {
        const std::optional<std::string> request = m_requests.receive();
        EXPECT_EQ(request, "$VLORV,454," + sounder() + "\n\r");
        post(VXX_INSTALLATION_PARAM, iip());
        post(VXX_OP_RUNTIME, iop());
        post(VXX_SOUND_VELOCITY_PROFILE, svp());
        return iip() + iop() + svp();
    }

    std::string local(const std::string& rest) const { return m_drive + "/" + rest; }

    // The text of the operator message `number` as the controller posted it; empty when none was.
    std::string postedText(int number) const
    {
        std::string text;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(m_files.database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db,
                                   "SELECT s.mess FROM arrivedMessages a JOIN arrivedMessagesString s ON "
                                   "s.dateYYYYMMDD = a.dateYYYYMMDD AND s.millisecSinceMidnight = "
                                   "a.millisecSinceMidnight WHERE a.number = ?",
                                   -1, &stmt, nullptr) == SQLITE_OK)
            {
                sqlite3_bind_int(stmt, 1, number);
                if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr)
                    text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
                sqlite3_finalize(stmt);
            }
        }
        sqlite3_close(db);
        return text;
    }

    // Polls until the file holds exactly `expected`.
    ::testing::AssertionResult fileHolds(const std::string& path, const std::string& expected)
    {
        if (waitFor([&] { return readFile(path) == expected; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << path << " holds " << readFile(path).size() << " bytes, expected " << expected.size();
    }

    std::vector<std::vector<std::string>> children(std::size_t count) const
    {
        std::vector<std::vector<std::string>> result;
        waitFor(
            [&]
            {
                result.clear();
                std::ifstream in(m_suite.root() + "/children.txt");
                for (std::string line; std::getline(in, line);)
                    result.push_back(splitString(line, '\t'));
                return result.size() >= count;
            });
        return result;
    }

    std::string noticeFor(const std::string& file) const
    {
        return "$VLORV,999," + std::to_string(m_options.model) + "," + std::to_string(m_options.serial) +
               "," + file + "\n\r";
    }

    TempSuite m_suite;
    suitedb::tagSuiteDbFiles m_files;
    tagRoadOptions m_options;
    std::string m_drive;
    UdpListener m_requests;
    UdpListener m_notices;
    std::unique_ptr<PortListener> m_mainApp;
    RecordingSubscriber* m_subscriber = nullptr;
    CapturingTrace m_trace; // outlives the controller that writes to it
    std::unique_ptr<RoadControl> m_control;
};

TEST_F(LineRoad, FirstLineTakesTokensFromTheInstallationDatagram)
{
    start(tagRoadOptions(10).withSubscriber());
    BroadcastClient client(port(6));
    ASSERT_TRUE(waitFor([] { return qtMessageSeen("New subscribers for HQRX data"); }));

    command("$VLORV,1,7,D:\\s\\0007_L__TOKYEAR__TOKMONTH_.vlall\n\r");
    const std::string head = answerRequest();
    ASSERT_TRUE(waitState(C::NEW_LOGGING_ACTIVE));
    const std::string file = "D:\\s\\0007_L_202211.vlall_frag";
    EXPECT_EQ(controllerValue(m_control->m_strCurrFile), file);
    EXPECT_EQ(m_mainApp->receive(), "$VLORV,1,7," + file + "\n\r");

    post(VXX_RANGE_AND_DEPTH, mrz(1));
    post(VXX_WATER_COLUMN, mwc(1)); // water-column logging is off
    post(VXX_POSITION, spo());
    const std::string logged = head + mrz(1) + spo();
    EXPECT_TRUE(fileHolds(local("s/0007_L_202211.vlall_frag"), logged));
    EXPECT_EQ(client.read(logged.size()), logged) << "every logged type goes to the broadcast clients";

    const std::vector<std::pair<std::string, std::string>> sent = m_subscriber->sent();
    ASSERT_EQ(sent.size(), 1u);
    const std::string sentence = CStatusSentence::build("R12", MODEL, SURVEY, 7, 10);
    EXPECT_EQ(sent[0].first, sentence.substr(0, 6));
    EXPECT_EQ(sent[0].second, sentence);
}

// A line begun on the answers, the lines after it, and a ping stop that closes the last.
class BegunLine : public LineRoad
{
protected:
    // The begin jobs the controller has entered so far.
    std::size_t beginJobs() const
    {
        const std::vector<std::string> jobs = m_control->jobs();
        return static_cast<std::size_t>(
            std::count_if(jobs.begin(), jobs.end(), [](const std::string& job) { return job.rfind("JobBegin", 0) == 0; }));
    }

    // Starts a line and answers its request; returns what its file begins with.
    std::string beginLine(int line, const std::string& name)
    {
        const std::size_t begun = beginJobs();
        command("$VLORV,1," + std::to_string(line) + "," + name + "\n\r");
        const std::string head = answerRequest();
        // The state is set after a job returns: seen after the begin job was entered, it says the
        // job is over, and what it wrote may be read here.
        EXPECT_TRUE(waitFor([&] { return beginJobs() > begun && m_control->getState() == C::NEW_LOGGING_ACTIVE; }));
        EXPECT_EQ(controllerValue(m_control->m_strCurrFile).find(name), 0u);
        return head;
    }
};

TEST_F(BegunLine, NextLineClosesTheFirstWithItsNoticeAndLineProcessing)
{
    start(tagRoadOptions(20));
    const std::string head = beginLine(7, "D:\\s\\0007_L.vlall");
    post(VXX_RANGE_AND_DEPTH, mrz(1));

    command("$VLORV,1,8,D:\\s\\0008_L.vlall\n\r");
    ASSERT_TRUE(waitState(C::NEW_PREP_NORMAL_LINE));
    post(VXX_RANGE_AND_DEPTH, mrz(2)); // still the first line's
    const std::string head8 = answerRequest();
    // The state changes after the job: once it is seen, so is what the job wrote.
    ASSERT_TRUE(waitState(C::NEW_LOGGING_ACTIVE));
    EXPECT_EQ(controllerValue(m_control->m_strCurrFile), "D:\\s\\0008_L.vlall_frag");
    EXPECT_EQ(controllerValue(m_control->m_nLineCnt), 8);
    post(VXX_POSITION, spo());

    EXPECT_TRUE(fileHolds(local("s/0007_L.vlall_frag"), head + mrz(1) + mrz(2)));
    EXPECT_TRUE(fileHolds(local("s/0008_L.vlall_frag"), head8 + spo()));
    EXPECT_EQ(m_notices.receive(), noticeFor("D:\\s\\0007_L.vlall_frag"));
    EXPECT_EQ(m_mainApp->receive(), std::string("$VLORV,1,7,D:\\s\\0007_L.vlall_frag\n\r"));
    EXPECT_EQ(m_mainApp->receive(), std::string("$VLORV,1,8,D:\\s\\0008_L.vlall_frag\n\r"));
    const auto started = children(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0],
              (std::vector<std::string>{fs::current_path(), CHILDSTUB_PATH, local("s/0007_L.vlall_frag"),
                                        local("grids/Harbour")}));
}

TEST_F(BegunLine, ExistingLineFileIsMovedAsideAndAnnounced)
{
    start(tagRoadOptions(30));
    fs::create_directories(local("s"));
    std::ofstream(local("s/0009_L.vlall_frag")) << "earlier";
    const std::string head = beginLine(9, "D:\\s\\0009_L.vlall");
    EXPECT_EQ(m_notices.receive(), noticeFor("D:\\s\\0009_L.vlall_frag"));
    post(VXX_POSITION, spo());
    EXPECT_TRUE(fileHolds(local("s/0009_L.vlall_frag"), head + spo()));
    std::vector<std::string> moved;
    for (const auto& entry : fs::directory_iterator(local("s")))
        if (entry.path().filename() != "0009_L.vlall_frag")
            moved.push_back(entry.path());
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(readFile(moved[0]), "earlier");
    EXPECT_EQ(fs::path(moved[0]).filename().string().substr(0, 8), "0009_L__");
}

TEST_F(BegunLine, DefaultFileIsWrittenUnderTmpAndRenamedIntoPlace)
{
    tagRoadOptions options(40);
    options.withSubscriber().trace = &m_trace;
    start(options);
    const std::string head = beginLine(7, "D:\\s\\0007_L.vlall");
    EXPECT_EQ(m_mainApp->receive(), std::string("$VLORV,1,7,D:\\s\\0007_L.vlall_frag\n\r"));

    // Line 9999 starts the default file at once; the answers that follow are logged in it.
    command("$VLORV,25,9999,D:\\s\\9999Default.vlall\n\r");
    ASSERT_TRUE(waitState(C::NEW_LOGGING_STOPPED));
    const std::string answers = answerRequest();
    post(VXX_POSITION, spo());
    const std::string defaultFile = "D:\\s\\9999Default.vlall_frag";
    EXPECT_TRUE(fileHolds(local("s/9999Default.vlall_frag"), answers + spo()));
    EXPECT_FALSE(fs::exists(local("s/9999Default.vlall_frag_tmp")));
    EXPECT_EQ(controllerValue(m_control->m_strCurrFile), defaultFile);
    EXPECT_EQ(controllerValue(m_control->m_strLastDefaultFile), defaultFile);
    // The first rename after start-up runs twice: the second finds the name final.
    EXPECT_EQ(m_mainApp->receive(), "$VLORV,25,7," + defaultFile + "\n\r");
    EXPECT_EQ(m_mainApp->receive(), "$VLORV,25,7," + defaultFile + "\n\r");
    EXPECT_EQ(m_notices.receive(), noticeFor("D:\\s\\0007_L.vlall_frag"));
    EXPECT_TRUE(fileHolds(local("s/0007_L.vlall_frag"), head));

    // A replacing default file: the running one makes way, and "$VLORV,7" tells the suite.
    command("$VLORV,25,9999,D:\\s\\9999Default.vlall\n\r");
    EXPECT_EQ(m_mainApp->receive(), std::string("$VLORV,7,\n\r"));
    EXPECT_EQ(m_mainApp->receive(), "$VLORV,25,7," + defaultFile + "\n\r");
    ASSERT_TRUE(waitState(C::NEW_LOGGING_STOPPED));
    post(VXX_RANGE_AND_DEPTH, mrz(4));
    post(VXX_POSITION, spo());
    EXPECT_TRUE(fileHolds(local("s/9999Default.vlall_frag"), mrz(4) + spo()));
    EXPECT_FALSE(m_notices.receive(300ms)) << "default files get no notice";
    // The running default file goes once the replacing one has its name, not while it is open.
    const auto traced = [&](const std::string& text)
    {
        const std::vector<std::string> lines = m_trace.lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(traced("\n\tRemoved old datagram log file:\n\t       " + defaultFile));
    EXPECT_FALSE(traced("Could not remove old datagram log file"));

    std::vector<std::string> tags;
    for (const auto& [type, sentence] : m_subscriber->sent())
        tags.push_back(type);
    EXPECT_EQ(tags, (std::vector<std::string>{"$VLR12", "$VLR10", "$VLR10"}));
}

// A survey change while a default file logs reloads the survey, asks for the parameters again
// and replaces the default file with one that begins with the answers.
TEST_F(BegunLine, SurveyChangeWhileADefaultFileLogsReplacesItOnTheAnswers)
{
    start(tagRoadOptions(200));
    beginLine(7, "D:\\s\\0007_C.vlall");
    command("$VLORV,25,9999,D:\\s\\9999Default.vlall\n\r");
    ASSERT_TRUE(waitState(C::NEW_LOGGING_STOPPED));
    answerRequest();
    const std::string defaultFile = "D:\\s\\9999Default.vlall_frag";
    ASSERT_TRUE(waitFor([&] { return controllerValue(m_control->m_strLastDefaultFile) == defaultFile; }));
    {
        QSettings survey(QString::fromStdString(m_suite.settingsDir() + "SurveyInfo.ini"),
                         QSettings::IniFormat);
        survey.setValue("ROAD/CurrentSurvey", "Fjord");
    }

    command("$VLORV,6\n\r");
    ASSERT_TRUE(waitState(C::NEW_PREP_9999_LINE));
    EXPECT_EQ(controllerValue(m_control->m_strSurveyName), "Fjord");
    post(VXX_RANGE_AND_DEPTH, mrz(1)); // still the running default file's
    const std::string answers = answerRequest();
    ASSERT_TRUE(waitFor([&] { return m_control->getState() == C::NEW_LOGGING_STOPPED; }));
    EXPECT_TRUE(waitFor([&] { return m_control->count("JobBeginRep9999Line") == 1; }));
    post(VXX_POSITION, spo());
    EXPECT_TRUE(fileHolds(local("s/9999Default.vlall_frag"), answers + spo()));
    EXPECT_FALSE(fs::exists(local("s/9999Default.vlall_frag_tmp")));
    bool replaced = false;
    for (std::optional<std::string> sent; !replaced && (sent = m_mainApp->receive());)
        replaced = *sent == "$VLORV,7,\n\r";
    EXPECT_TRUE(replaced) << "the suite hears that the default file was replaced";
}

TEST_F(BegunLine, SeparateWaterColumnHoldsTheLatestInTheRingUntilLoggingIsOn)
{
    start(tagRoadOptions(50).separateWaterColumn().env("MWC_QUEUE", "3"));
    const std::string head = beginLine(11, "D:\\s\\0011_W.vlall");
    EXPECT_EQ(controllerValue(m_control->m_strCurrFile), "D:\\s\\0011_W.vlall")
        << "no _frag while the water column is separate";
    for (uint16_t ping = 0; ping < 5; ++ping)
        post(VXX_WATER_COLUMN, mwc(ping));
    post(VXX_RANGE_AND_DEPTH, mrz(1));
    post(VXX_POSITION, spo(100));
    command("$VLORV,60,S:1\n\r");
    EXPECT_EQ(m_requests.receive(), "$VLORV,461," + sounder() + ",\n\r");
    post(VXX_POSITION, spo(101));
    EXPECT_TRUE(fileHolds(local("s/0011_W.vlall"), head + mrz(1) + spo(100) + spo(101)));

    command("$VLORV,7\n\r");
    ASSERT_TRUE(waitState(C::NEW_PING_STOPPED));
    EXPECT_TRUE(fileHolds(local("s/0011_W.vlwcd_frag"), head + mwc(2) + mwc(3) + mwc(4) + spo(101)))
        << "the parameters, the last three held, then what came after the switch";
    EXPECT_EQ(m_notices.receive(), noticeFor("D:\\s\\0011_W.vlall"));
    auto started = children(2);
    ASSERT_EQ(started.size(), 2u);
    std::sort(started.begin(), started.end());
    const std::string cwd = fs::current_path();
    std::vector<std::vector<std::string>> expected = {
        {cwd, CHILDSTUB_PATH, local("s/0011_W.vlall"), local("grids/Harbour")},
        {cwd, CHILDSTUB_PATH, "-R", "-F", local("s/0011_W.vlwcd_frag")},
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(started, expected);
}

TEST_F(BegunLine, SeparateWaterColumnWithoutDataIsRemovedAtTheEnd)
{
    start(tagRoadOptions(60).separateWaterColumn());
    const std::string head = beginLine(12, "D:\\s\\0012_W.vlall");
    post(VXX_WATER_COLUMN, mwc(1));
    post(VXX_POSITION, spo());
    EXPECT_TRUE(fileHolds(local("s/0012_W.vlall"), head + spo()));
    command("$VLORV,7\n\r");
    ASSERT_TRUE(waitState(C::NEW_PING_STOPPED));
    EXPECT_TRUE(waitFor([&] { return !fs::exists(local("s/0012_W.vlwcd_frag")); }));
    EXPECT_EQ(children(1).size(), 1u) << "the line processing only";
}

TEST_F(BegunLine, WithoutBoostEveryDatagramIsFlushedAndNoneIsCopied)
{
    start(tagRoadOptions(70).env("QRX_NO_BOOST", "1"));
    BroadcastClient client(port(6));
    ASSERT_TRUE(waitFor([] { return qtMessageSeen("New subscribers for HQRX data"); }));
    const std::string head = beginLine(7, "D:\\s\\0007_N.vlall");
    post(VXX_RANGE_AND_DEPTH, mrz(1));
    EXPECT_TRUE(fileHolds(local("s/0007_N.vlall_frag"), head + mrz(1))) << "flushed without a #SPO";
    EXPECT_EQ(client.read(1, 500ms), "");
}

// A ping stop in every state that has one: where it leads, what it closes and tells.
struct PingStopCase
{
    const char* name;
    int state; // reached before the stop
    int nextState;
    int notices; // file-close notices after the stop, from the start
};

void PrintTo(const PingStopCase& c, std::ostream* os)
{
    *os << c.name;
}

class PingStop : public BegunLine, public ::testing::WithParamInterface<PingStopCase>
{
protected:
    void reach(int state)
    {
        if (state == C::NEW_WAIT_START)
            return;
        if (state == C::NEW_PREP_LOGGING || state == C::NEW_PREP_NEW_9999_LINE)
        {
            if (state == C::NEW_PREP_NEW_9999_LINE)
            {
                // A line closed by an earlier stop: its notice went then, and never again.
                beginLine(7, "D:\\s\\0007_P.vlall");
                command("$VLORV,7\n\r");
                ASSERT_TRUE(waitState(C::NEW_PING_STOPPED));
            }
            command(std::string(state == C::NEW_PREP_LOGGING ? "$VLORV,1" : "$VLORV,25") +
                    ",3,D:\\s\\0003.vlall\n\r");
            ASSERT_TRUE(m_requests.receive());
            post(VXX_INSTALLATION_PARAM, iip()); // kept, then dropped by the stop
            ASSERT_TRUE(waitState(state));
            return;
        }
        beginLine(7, "D:\\s\\0007_P.vlall");
        if (state == C::NEW_PREP_NORMAL_LINE || state == C::NEW_PREP_9999_LINE)
            command(std::string(state == C::NEW_PREP_NORMAL_LINE ? "$VLORV,1" : "$VLORV,25") +
                    ",8,D:\\s\\0008.vlall\n\r");
        if (state == C::NEW_LOGGING_STOPPED)
            command("$VLORV,25,9999,D:\\s\\9999Default.vlall\n\r");
        ASSERT_TRUE(waitState(state));
    }
};

TEST_P(PingStop, LeadsOnClosesAndTellsTheSubscriber)
{
    const PingStopCase& c = GetParam();
    start(tagRoadOptions(90 + 10 * (c.state - C::NEW_WAIT_START)).withSubscriber());
    reach(c.state);
    const std::size_t sentBefore = m_subscriber->sent().size();
    command("$VLORV,7\n\r");
    ASSERT_TRUE(waitFor([&] { return m_subscriber->sent().size() > sentBefore; }));
    EXPECT_EQ(m_control->getState(), c.nextState);
    EXPECT_EQ(m_subscriber->sent().back().first, "$VLR00");
    EXPECT_FALSE(m_control->lineFiles().rawOpen());
    for (int i = 0; i < c.notices; ++i)
        EXPECT_TRUE(m_notices.receive()) << "notice " << i;
    EXPECT_FALSE(m_notices.receive(300ms)) << "no notice beyond those of the files really open";
    // Nothing kept survives the stop: late answers, a whole set of them, begin no file.
    post(VXX_INSTALLATION_PARAM, iip());
    post(VXX_SOUND_VELOCITY_PROFILE, svp());
    post(VXX_POSITION, spo());
    command("$VLORV,3\n\r");
    ASSERT_TRUE(waitFor(
        [&] { return m_control->count("JobLoggingActive") + m_control->count("JobLoggingStopped") > 0; }));
    EXPECT_EQ(m_control->getState(), c.nextState);
}

INSTANTIATE_TEST_SUITE_P(
    States, PingStop,
    ::testing::Values(PingStopCase{"WaitStart", C::NEW_WAIT_START, C::NEW_PING_STOPPED, 0},
                      PingStopCase{"PrepLogging", C::NEW_PREP_LOGGING, C::NEW_PREP_LOGGING, 0},
                      PingStopCase{"LoggingActive", C::NEW_LOGGING_ACTIVE, C::NEW_PING_STOPPED, 1},
                      PingStopCase{"PrepNormalLine", C::NEW_PREP_NORMAL_LINE, C::NEW_PING_STOPPED, 1},
                      PingStopCase{"Prep9999Line", C::NEW_PREP_9999_LINE, C::NEW_PING_STOPPED, 1},
                      PingStopCase{"LoggingStopped", C::NEW_LOGGING_STOPPED, C::NEW_PING_STOPPED, 1},
                      PingStopCase{"PrepNew9999Line", C::NEW_PREP_NEW_9999_LINE, C::NEW_PING_STOPPED, 1}),
    [](const ::testing::TestParamInfo<PingStopCase>& info) { return std::string(info.param.name); });

TEST_F(BegunLine, PingStopDuringAReplacingDefaultFileLeavesNoRepeatBehind)
{
    start(tagRoadOptions(80));
    beginLine(7, "D:\\s\\0007_R.vlall");
    command("$VLORV,25,9999,D:\\s\\9999Default.vlall\n\r");
    ASSERT_TRUE(waitState(C::NEW_LOGGING_STOPPED));
    ASSERT_TRUE(m_requests.receive());
    command("$VLORV,25,44,D:\\s\\9999Default.vlall\n\r"); // replacing; waits for answers
    ASSERT_TRUE(waitState(C::NEW_PREP_9999_LINE));
    ASSERT_TRUE(m_requests.receive());
    command("$VLORV,7\n\r");
    ASSERT_TRUE(waitState(C::NEW_PING_STOPPED));
    // The next first line begins on its answers, not a time-out later.
    beginLine(9, "D:\\s\\0009_R.vlall");
    EXPECT_EQ(m_control->getState(), C::NEW_LOGGING_ACTIVE);
}

TEST_F(BegunLine, KeptDatagramsOfThePingStopBeginTheNextLine)
{
    // "#SKM" is logged additionally: kept while no line runs.
    start(tagRoadOptions(170).execute("INSERT INTO qrx_additional_log(id, datagram_id) VALUES(1, 52022)"));
    ASSERT_EQ(m_control->additionalLogIds(), std::vector<int32_t>{52022});
    command("$VLORV,7\n\r");
    ASSERT_TRUE(waitState(C::NEW_PING_STOPPED));
    qrxtest::SkmSpec spec;
    spec.header = header();
    const std::string skm = qrxtest::makeSkm(spec);
    post(VXX_ATTITUDE_VELOCITY, skm);
    post(VXX_RANGE_AND_DEPTH, mrz(1)); // not kept
    const std::string head = beginLine(7, "D:\\s\\0007_K.vlall");
    post(VXX_POSITION, spo());
    EXPECT_TRUE(fileHolds(local("s/0007_K.vlall_frag"), head + skm + spo()));
}

// A line command without a name logs into the default name, which has no drive: drive C:.
TEST_F(LineRoad, LineWithoutANameLogsIntoTheDefaultFileOnDriveC)
{
    const std::string driveC = m_suite.root() + "/c";
    start(tagRoadOptions(150).env("QRX_DRIVE_C", driveC));
    command("$VLORV,1,7\n\r");
    ASSERT_TRUE(waitState(C::NEW_PREP_LOGGING));
    post(VXX_INSTALLATION_PARAM, iip());
    post(VXX_SOUND_VELOCITY_PROFILE, svp());
    ASSERT_TRUE(waitState(C::NEW_LOGGING_ACTIVE));
    EXPECT_EQ(m_control->m_strCurrFile, "\\9999Default.vlall") << "the name as the suite knows it";
    post(VXX_POSITION, spo());
    EXPECT_TRUE(fileHolds(driveC + "/9999Default.vlall", iip() + svp() + spo()));
    ::unsetenv("QRX_DRIVE_C");
}

// The sounder's model with the shortest time-out (4.5 s) keeps this test short.
TEST_F(LineRoad, MissingAnswersAreAskedForAgainAndReported)
{
    tagRoadOptions options(180);
    options.model = sounder::VXS1;
    start(options);
    command("$VLORV,1,7,D:\\s\\0007_M.vlall\n\r");
    EXPECT_EQ(m_requests.receive(), "$VLORV,454," + sounder() + "\n\r");
    ASSERT_TRUE(waitState(C::NEW_PREP_LOGGING));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(m_requests.receive(20s), "$VLORV,454," + sounder() + "\n\r")
        << "asked again after the time-out";
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 4s);
    const auto reported = [&] { return !postedText(517).empty(); };
    EXPECT_TRUE(waitFor(reported, 20s));
    EXPECT_EQ(postedText(517), "No response from echo sounder type " + std::to_string(options.model) +
                                   ", serial number 180. Logging not started.");
    EXPECT_EQ(m_control->getState(), C::NEW_PREP_LOGGING) << "it waits for answers or a new command";
    const std::vector<std::string> jobs = m_control->jobs();
    EXPECT_NE(std::find(jobs.begin(), jobs.end(), "JobReportMissingResp1"), jobs.end());
}

// The second request of a new line and of a default file goes unanswered too: 523 and 524 are
// posted with the sounder's model and serial number.
TEST_F(BegunLine, MissingAnswersOfTheNextLineAndOfADefaultFileAreReported)
{
    start(tagRoadOptions(185));
    beginLine(7, "D:\\s\\0007_R.vlall");
    const std::string sounderText = "type " + std::to_string(m_options.model) + ", serial number 185";

    command("$VLORV,1,8,D:\\s\\0008_R.vlall\n\r");
    ASSERT_TRUE(waitState(C::NEW_PREP_NORMAL_LINE));
    post(qrxsig::VXX_ERR_TIMEOUT, ""); // the repeated request's time-out, without its wait
    EXPECT_TRUE(waitFor([&] { return !postedText(523).empty(); }));
    EXPECT_EQ(postedText(523), "No response from echo sounder " + sounderText + ". New line not started.");

    const std::size_t begun = beginJobs();
    answerRequest();
    ASSERT_TRUE(waitFor([&] { return beginJobs() > begun && m_control->getState() == C::NEW_LOGGING_ACTIVE; }));
    EXPECT_NE(controllerValue(m_control->m_strCurrFile).find("0008_R"), std::string::npos);
    command("$VLORV,25,12,D:\\s\\Between.vlall\n\r");
    ASSERT_TRUE(waitState(C::NEW_PREP_9999_LINE));
    post(qrxsig::VXX_ERR_TIMEOUT, "");
    EXPECT_TRUE(waitFor([&] { return !postedText(524).empty(); }));
    EXPECT_EQ(postedText(524), "No response from echo sounder " + sounderText + " at start of pinging.");
    EXPECT_EQ(m_control->getState(), C::NEW_PREP_9999_LINE);
}

// The stream of the killed line: its head, then pings with a position after every ninth.
std::string killStream(std::size_t i, const std::function<std::string(uint16_t)>& ping,
                       const std::function<std::string(uint32_t)>& position)
{
    return i % 10 == 9 ? position(static_cast<uint32_t>(i)) : ping(static_cast<uint16_t>(i));
}

// Runs only as the child of KilledMidLineLeavesWholeDatagramsUpToTheLastFlush: logs until killed.
TEST_F(BegunLine, KilledMidLineChild)
{
    const char* dir = std::getenv("QRX_ROAD_KILL_DIR");
    if (dir == nullptr)
        GTEST_SKIP() << "runs as the child of the kill test";
    std::ofstream(std::string(dir) + "/child_root") << m_suite.root();
    m_drive = std::string(dir) + "/d";
    ::setenv("QRX_DRIVE_D", m_drive.c_str(), 1);
    start(tagRoadOptions(190));
    int64_t logged = static_cast<int64_t>(beginLine(7, "D:\\s\\0007_X.vlall").size());
    auto ping = [this](uint16_t n) { return mrz(n); };
    auto position = [this](uint32_t n) { return spo(n); };
    for (std::size_t i = 0;; ++i)
    {
        const std::string dgm = killStream(i, ping, position);
        post(i % 10 == 9 ? VXX_POSITION : VXX_RANGE_AND_DEPTH, dgm);
        logged += static_cast<int64_t>(dgm.size());
        // The queue stays short: each position waits until the controller has taken it.
        if (i % 10 == 9)
            waitFor([&] { return m_control->lineFiles().rawPosition() >= logged; });
    }
}

TEST_F(BegunLine, KilledMidLineLeavesWholeDatagramsUpToTheLastFlush)
{
    const std::string dir = m_suite.root() + "/kill";
    fs::create_directories(dir);
    const std::string filter = "--gtest_filter=BegunLine.KilledMidLineChild";
    const std::string self = fs::read_symlink("/proc/self/exe");
    const std::string env = "QRX_ROAD_KILL_DIR=" + dir;
    std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e)
        envp.push_back(*e);
    envp.push_back(const_cast<char*>(env.c_str()));
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);

    const std::string file = dir + "/d/s/0007_X.vlall_frag";
    const bool grown = waitFor(
        [&]
        {
            std::error_code ec;
            return fs::file_size(file, ec) > 2u * 1024 * 1024 && !ec;
        },
        60s);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(grown) << "the child did not log";
    ASSERT_TRUE(WIFSIGNALED(status));

    // The child's own suite folder is left behind by the kill.
    std::error_code ec;
    fs::remove_all(readFile(dir + "/child_root"), ec);

    m_options.serial = 190;
    const std::string bytes = readFile(file);
    const std::string head = iip() + iop() + svp();
    ASSERT_EQ(bytes.compare(0, head.size(), head), 0);
    auto ping = [this](uint16_t n) { return mrz(n); };
    auto position = [this](uint32_t n) { return spo(n); };
    std::size_t pos = head.size();
    std::size_t i = 0;
    for (; pos < bytes.size(); ++i)
    {
        const std::string expected = killStream(i, ping, position);
        if (bytes.size() - pos < expected.size())
        {
            // Only the write-out the kill interrupted may be cut short.
            EXPECT_EQ(bytes.substr(pos), expected.substr(0, bytes.size() - pos)) << "datagram " << i;
            break;
        }
        ASSERT_EQ(bytes.compare(pos, expected.size(), expected), 0) << "datagram " << i << " torn or changed";
        pos += expected.size();
    }
    EXPECT_GT(i, 1000u);
}

} // namespace
