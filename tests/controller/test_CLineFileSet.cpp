#include "controller/CLineFileSet.h"
#include "tests/support/TestFiles.h"

#include "controller/CLineFileNames.h"
#include "controller/CSuiteFiles.h"
#include "tests/support/DatagramBuilder.h"
#include "tests/support/LogCapture.h"
#include "util/StringUtils.h"

#include <log4cplus/logger.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace qrxtest;

class RecordingEvents : public CLineFileEvents
{
public:
    void trace(const std::string& text) override { traces.push_back(text); }
    void postMessage(int number, const std::string& argument) override
    {
        messages.emplace_back(number, argument);
    }
    void postMessageNumber(int number) override { messages.emplace_back(number, ""); }
    void fileClosed(const std::string& suitePath) override { notices.push_back(suitePath); }
    void copyToBroadcast(const char* data, std::size_t len) override { broadcast.emplace_back(data, len); }
    void installationLogged(const char* data, std::size_t len) override
    {
        installations.emplace_back(data, len);
    }

    bool traced(const std::string& text) const
    {
        for (const std::string& t : traces)
            if (t.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> traces;
    std::vector<std::pair<int, std::string>> messages;
    std::vector<std::string> notices;
    std::vector<std::string> broadcast;
    std::vector<std::string> installations;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class LineFileSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = qrxtest::makeTempFolder("qrx-lfs");
        fs::create_directories(m_root + "/work");
        ::setenv("QRX_DRIVE_D", (m_root + "/d").c_str(), 1);
        ::setenv("QRX_DRIVE_E", (m_root + "/e").c_str(), 1);
        ::setenv("QRX_TEMP_DIR", m_root.c_str(), 1);
        ::setenv("CHILDSTUB_RECORD", (m_root + "/children.txt").c_str(), 1);
        m_logger = log4cplus::Logger::getInstance(kLoggerName);
        m_files = makeSet(3);
    }

    void TearDown() override
    {
        m_files.reset();
        // A child may still be appending its record.
        std::error_code ec;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fs::remove_all(m_root, ec), ec && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::unique_ptr<CLineFileSet> makeSet(std::size_t ringCapacity, std::size_t bufferSize = 4096)
    {
        CLineChildren::tagPrograms programs;
        programs.processLine = CHILDSTUB_PATH;
        programs.pointCloud = CHILDSTUB_PATH;
        programs.merge = CHILDSTUB_PATH;
        auto files = std::make_unique<CLineFileSet>(m_events, CLineChildren(programs, m_root + "/work"),
                                                    m_logger, ringCapacity, bufferSize);
        CLineFileSet::tagSettings settings;
        settings.gridPath = [] { return std::string("D:\\grid\\Survey1"); };
        files->setSettings(settings);
        return files;
    }

    const LogCapture& log() const { return m_log; }

    // The local path of a name on drive D.
    std::string onD(const std::string& rest) const { return m_root + "/d/" + rest; }

    // The records of the children started, each its working folder and argv; waits for `count`.
    std::vector<std::vector<std::string>> children(std::size_t count) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<std::vector<std::string>> result;
        do
        {
            result.clear();
            std::ifstream in(m_root + "/children.txt");
            for (std::string line; std::getline(in, line);)
                result.push_back(splitString(line, '\t'));
            if (result.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
        return result;
    }

    CLineFileSet::tagLogFlags flags(bool wcLog, bool separate, bool stave = false, bool noBoost = false) const
    {
        CLineFileSet::tagLogFlags f;
        f.waterColumnLog = wcLog;
        f.waterColumnSeparate = separate;
        f.staveLog = stave;
        f.noBoost = noBoost;
        f.waterColumnIds = &m_waterColumnIds;
        return f;
    }

    void write(int id, const std::string& dgm, const CLineFileSet::tagLogFlags& f, const std::string& curr)
    {
        m_files->writeRaw(curr, id, dgm.data(), dgm.size(), f);
    }

    static constexpr const char* kLoggerName = "QRXCtrl.LineFileSetTest";

    std::string m_root;
    RecordingEvents m_events;
    // Sets the logger to TRACE and keeps all it logs, for the whole test.
    LogCapture m_log{kLoggerName};
    log4cplus::Logger m_logger;
    std::unique_ptr<CLineFileSet> m_files;
    const std::vector<int32_t> m_waterColumnIds{VXX_WATER_COLUMN, VXX_POSITION, VXX_MHC_COMPATIBILITY};
};

DgmHeaderSpec header(uint32_t sec = 1668168184)
{
    DgmHeaderSpec h;
    h.timeSec = sec;
    return h;
}

std::string mwc(uint16_t ping)
{
    MwcSpec spec;
    spec.pingCnt = ping;
    return makeMwc(spec);
}

// ---- opening ---------------------------------------------------------------------------

TEST_F(LineFileSetTest, OpensLineFileInNewFoldersWithItsWaterColumnFile)
{
    ASSERT_TRUE(m_files->openLineFiles("D:\\s\\sub\\L1.vlall", true));
    EXPECT_TRUE(fs::is_regular_file(onD("s/sub/L1.vlall")));
    EXPECT_TRUE(fs::is_regular_file(onD("s/sub/L1.vlwcd_frag")));
    EXPECT_TRUE(m_files->rawOpen());
    EXPECT_TRUE(m_files->waterColumnOpen());
    EXPECT_EQ(m_files->rawPosition(), 0);
    EXPECT_EQ(m_files->waterColumnPosition(), 0);
    EXPECT_TRUE(
        m_events.traced("\n\tInfo: LogAndIndexFilesOpen(): Opening m_strCurrFile: D:\\s\\sub\\L1.vlall"));
    EXPECT_TRUE(m_events.traced("\n\tOpened datagram log file:\n\tD:\\s\\sub\\L1.vlall"));
    EXPECT_TRUE(m_events.traced("\n\tOpened watercolumn file:\n\tD:\\s\\sub\\L1.vlwcd_frag"));
    EXPECT_TRUE(m_events.notices.empty());
}

TEST_F(LineFileSetTest, WaterColumnFileGoesToTheWaterColumnDrive)
{
    CLineFileSet::tagSettings settings;
    settings.waterColumnDrive = "E:";
    m_files->setSettings(settings);
    ASSERT_TRUE(m_files->openLineFiles("D:\\s\\L1.vlall", true));
    EXPECT_EQ(m_files->waterColumnName(), "E:\\s\\L1.vlwcd_frag");
    EXPECT_TRUE(fs::is_regular_file(m_root + "/e/s/L1.vlwcd_frag"));
}

TEST_F(LineFileSetTest, WithoutSeparateWaterColumnOnlyTheLineFileOpens)
{
    ASSERT_TRUE(m_files->openLineFiles("D:\\s\\L1.vlall_frag", false));
    EXPECT_FALSE(m_files->waterColumnOpen());
    EXPECT_EQ(m_files->waterColumnPosition(), -1);
    EXPECT_FALSE(fs::exists(onD("s/L1.vlwcd_frag")));
}

TEST_F(LineFileSetTest, ExistingLineFileIsMovedAsideNeverOverAnEarlierOne)
{
    fs::create_directories(onD("s"));
    std::ofstream(onD("s/L1.vlall")) << "old line";
    std::ofstream(onD("s/L1.vlwcd_frag")) << "old water column";
    // Earlier moved-aside files under the stamps of this and the next seconds.
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> stamps;
    for (int k = 0; k < 3; ++k)
    {
        std::time_t t = now + k;
        std::tm local{};
        localtime_r(&t, &local);
        stamps.push_back(CLineFileNames::lineStamp(&local));
        std::ofstream(onD("s/L1" + stamps.back() + ".vlall")) << "earlier " << k;
        std::ofstream(onD("s/L1" + stamps.back() + ".vlwcd_frag")) << "earlier twin " << k;
    }

    ASSERT_TRUE(m_files->openLineFiles("D:\\s\\L1.vlall", true));
    EXPECT_EQ(m_events.notices, std::vector<std::string>{"D:\\s\\L1.vlall"})
        << "the existing file is announced";
    EXPECT_EQ(readFile(onD("s/L1.vlall")), "");
    int movedTo = -1;
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(readFile(onD("s/L1" + stamps[k] + ".vlall")), "earlier " + std::to_string(k));
        if (fs::exists(onD("s/L1" + stamps[k] + "_1.vlall")))
            movedTo = k;
    }
    ASSERT_GE(movedTo, 0) << "numbered beside the stamped name";
    EXPECT_EQ(readFile(onD("s/L1" + stamps[movedTo] + "_1.vlall")), "old line");
    EXPECT_EQ(readFile(onD("s/L1" + stamps[movedTo] + "_1.vlwcd_frag")), "old water column");
    EXPECT_TRUE(m_events.traced(
        "\n\tRenamed existing datagram log file:\n\t       D:\\s\\L1.vlall to\n\t       D:\\s\\L1" +
        stamps[movedTo] + "_1.vlall."));
    EXPECT_TRUE(m_events.traced("\n\tRenamed existing separate watercolumn file:"));
}

TEST_F(LineFileSetTest, ExistingLineFileWithoutTwinIsMovedWithoutError)
{
    fs::create_directories(onD("s"));
    std::ofstream(onD("s/L2.vlall")) << "old";
    ASSERT_TRUE(m_files->openLineFiles("D:\\s\\L2.vlall", true));
    EXPECT_FALSE(m_events.traced("ERROR"));
    EXPECT_TRUE(m_files->rawOpen());
    EXPECT_TRUE(m_files->waterColumnOpen());
}

// A name without the line extension must still keep the line and its water column apart:
// the removal of an unused water-column file once deleted the logged line.
TEST_F(LineFileSetTest, LineNameWithoutTheExtensionKeepsItsWaterColumnApart)
{
    fs::create_directories(m_root + "/p");
    const struct
    {
        std::string name;
        std::string local;
    } names[] = {{m_root + "/p/noext", m_root + "/p/noext"}, {"D:\\s\\UP.VLALL", onD("s/UP.VLALL")}};
    const std::string spo = makeSpo(SpoSpec{});
    const std::string wc = mwc(4);
    for (const auto& n : names)
    {
        for (const bool wcLog : {false, true})
        {
            SCOPED_TRACE(n.name + (wcLog ? " water column on" : " water column off"));
            ASSERT_TRUE(m_files->openLineFiles(n.name, true));
            EXPECT_EQ(m_files->waterColumnName(), n.name + ".vlwcd_frag");
            write(VXX_POSITION, spo, flags(wcLog, true), n.name);
            m_files->writeWaterColumn(VXX_WATER_COLUMN, wc.data(), wc.size(), flags(wcLog, true), false);
            ASSERT_TRUE(m_files->closeLineFiles(n.name));
            EXPECT_EQ(readFile(n.local), spo) << "the line keeps what was logged";
            EXPECT_EQ(fs::exists(n.local + ".vlwcd_frag"), wcLog);
            if (wcLog)
            {
                EXPECT_EQ(readFile(n.local + ".vlwcd_frag"), wc);
            }
            fs::remove(n.local);
            fs::remove(n.local + ".vlwcd_frag");
            m_files->ring().clearAndLock(); // a new line starts with an empty ring
        }
    }
}

// A folder where a log file would go is refused like a file that cannot be opened: it is
// neither moved aside nor removed, and nothing takes its place.
TEST_F(LineFileSetTest, FolderNamedLikeALogFileIsRefusedAndLeftAlone)
{
    for (const char* folder : {"s/L9.vlall", "s/9999Default.vlall_tmp", "s/L10.vlwcd_frag"})
    {
        fs::create_directories(onD(folder));
        std::ofstream(onD(folder) + "/keep") << "data";
    }
    EXPECT_FALSE(m_files->openLineFiles("D:\\s\\L9.vlall", true));
    EXPECT_TRUE(
        m_events.traced("\n\tError: Not able to open new datagram log file:\n\t       'D:\\s\\L9.vlall'"));
    ASSERT_FALSE(m_events.messages.empty());
    EXPECT_EQ(m_events.messages.back(), std::make_pair(519, std::string("D:\\s\\L9.vlall")));

    EXPECT_FALSE(m_files->openDefaultFile("D:\\s\\9999Default.vlall_tmp", true));
    EXPECT_TRUE(
        m_events.traced("\n\tError: Not able to open file:\n\t       'D:\\s\\9999Default.vlall_tmp'"));
    EXPECT_EQ(m_events.messages.back(), std::make_pair(519, std::string("D:\\s\\9999Default.vlall_tmp")));

    EXPECT_FALSE(m_files->openLineFiles("D:\\s\\L10.vlall", true));
    EXPECT_EQ(m_events.messages.back(), std::make_pair(520, std::string("D:\\s\\L10.vlwcd_frag")));
    EXPECT_FALSE(fs::exists(onD("s/L10.vlall")));

    EXPECT_FALSE(m_files->rawOpen());
    EXPECT_FALSE(m_files->waterColumnOpen());
    fs::create_directories(onD("s/empty.vlall"));
    EXPECT_EQ(CSuiteFiles::removeFile("D:\\s\\empty.vlall"), -1) << "a removal never takes a folder";
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(onD("s")))
        left.insert(entry.path().filename());
    EXPECT_EQ(left,
              (std::set<std::string>{"L9.vlall", "9999Default.vlall_tmp", "L10.vlwcd_frag", "empty.vlall"}));
    for (const char* folder : {"s/L9.vlall", "s/9999Default.vlall_tmp", "s/L10.vlwcd_frag"})
        EXPECT_EQ(readFile(onD(folder) + "/keep"), "data") << folder;
    EXPECT_TRUE(m_events.notices.empty());
}

TEST_F(LineFileSetTest, AnOpenThatFailsReportsFailureAndLeavesNothingOpen)
{
    // A folder that cannot be made: a file stands where it would go.
    fs::create_directories(onD(""));
    std::ofstream(onD("blocked")) << "x";
    EXPECT_FALSE(m_files->openLineFiles("D:\\blocked\\L1.vlall", true));
    EXPECT_FALSE(m_files->rawOpen());
    ASSERT_FALSE(m_events.messages.empty());
    EXPECT_EQ(m_events.messages.back(), std::make_pair(519, std::string("D:\\blocked\\L1.vlall")));
    // The user reads in the log which file and why.
    EXPECT_TRUE(log().contains("Not able to open new datagram log file D:\\blocked\\L1.vlall (" +
                               onD("blocked/L1.vlall") + "): Not a directory"));
    EXPECT_FALSE(m_files->openDefaultFile("D:\\blocked\\9999Default.vlall_tmp", false));
    EXPECT_TRUE(log().contains("Not able to open default datagram log file D:\\blocked\\9999Default.vlall_tmp"));

    // An existing file that cannot be moved aside (the stamped name is too long) is not reused.
    const std::string longName(245, 'n');
    fs::create_directories(onD("s"));
    std::ofstream(onD("s/" + longName + ".vlall")) << "keep";
    EXPECT_FALSE(m_files->openLineFiles("D:\\s\\" + longName + ".vlall", true));
    EXPECT_FALSE(m_files->rawOpen());
    EXPECT_EQ(readFile(onD("s/" + longName + ".vlall")), "keep");
    EXPECT_TRUE(m_events.traced("Could not rename existing datagram log file"));
    EXPECT_EQ(m_events.messages.back().first, 519);

    // The water-column file cannot be opened: the line is not begun either.
    CLineFileSet::tagSettings settings;
    settings.waterColumnDrive = "E:";
    m_files->setSettings(settings);
    fs::create_directories(m_root + "/e");
    std::ofstream(m_root + "/e/s") << "x";
    EXPECT_FALSE(m_files->openLineFiles("D:\\s\\L3.vlall", true));
    EXPECT_FALSE(m_files->rawOpen());
    EXPECT_FALSE(m_files->waterColumnOpen());
    EXPECT_EQ(m_events.messages.back(), std::make_pair(520, std::string("E:\\s\\L3.vlwcd_frag")));
    EXPECT_TRUE(log().contains("Not able to open separate watercolumn file E:\\s\\L3.vlwcd_frag (" + m_root +
                               "/e/s/L3.vlwcd_frag): Not a directory"));
    EXPECT_TRUE(m_files->openLineFiles("D:\\s\\L4.vlall", false)) << "the next line opens";
}

TEST_F(LineFileSetTest, DefaultFileIsMovedAsideWithoutNoticeAndReopensForAppending)
{
    fs::create_directories(onD("s"));
    std::ofstream(onD("s/9999Default.vlall_tmp")) << "old default";
    ASSERT_TRUE(m_files->openDefaultFile("D:\\s\\9999Default.vlall_tmp", true));
    EXPECT_TRUE(m_events.notices.empty());
    bool moved = false;
    for (const auto& entry : fs::directory_iterator(onD("s")))
    {
        const std::string name = entry.path().filename();
        if (name.rfind("9999Default_", 0) == 0)
        {
            moved = true;
            EXPECT_EQ(name.size(), std::string("9999Default_221111120304.vlall").size()) << name;
            EXPECT_EQ(name.substr(name.size() - 6), ".vlall") << "the _tmp suffix is dropped";
            EXPECT_EQ(readFile(entry.path()), "old default");
        }
    }
    EXPECT_TRUE(moved);

    const std::string spo = makeSpo(SpoSpec{});
    write(VXX_POSITION, spo, flags(false, true), "D:\\s\\9999Default.vlall_tmp");
    ASSERT_TRUE(m_files->closeRawFile("D:\\s\\9999Default.vlall_tmp"));
    EXPECT_TRUE(m_events.notices.empty()) << "default files get no notice";
    ASSERT_TRUE(m_files->reopenForAppend("D:\\s\\9999Default.vlall_tmp"));
    EXPECT_EQ(m_files->rawPosition(), static_cast<int64_t>(spo.size()));
}

// ---- writing ---------------------------------------------------------------------------

struct RuleCase
{
    const char* name;
    int id;
    std::string dgm;
    bool wcLog;
    bool separate;
    bool staveLog;
    bool written;
    bool copied;
};

TEST_F(LineFileSetTest, WritingRulesDecideWhatReachesTheFileAndTheBroadcast)
{
    const std::string mrz = makeMrz(MrzSpec{});
    const std::string spo = makeSpo(SpoSpec{});
    const std::string wc = mwc(1);
    const std::string che = makeGeneric("#CHE");
    const std::string mst = makeMst(MstSpec{});
    const std::string iip = makeGeneric("#IIP", header(), 40);
    const std::string iop = makeGeneric("#IOP");
    const std::string svp = makeGeneric("#SVP");
    const std::string sde = makeGeneric("#SDE");
    const std::string skm = makeSkm(SkmSpec{});
    const RuleCase cases[] = {
        {"MRZ", VXX_RANGE_AND_DEPTH, mrz, false, false, false, true, true},
        {"SPO", VXX_POSITION, spo, false, false, false, true, true},
        {"SVP", VXX_SOUND_VELOCITY_PROFILE, svp, false, false, false, true, true},
        {"IOP", VXX_OP_RUNTIME, iop, false, false, false, true, true},
        {"IIP", VXX_INSTALLATION_PARAM, iip, false, false, false, true, true},
        {"SDE", VXX_GENERIC, sde, false, false, false, true, true},
        {"SKM", VXX_ATTITUDE_VELOCITY, skm, false, false, false, true, false},
        {"MWC log in line", VXX_WATER_COLUMN, wc, true, false, false, true, false},
        {"MWC log off", VXX_WATER_COLUMN, wc, false, false, false, false, false},
        {"MWC separate", VXX_WATER_COLUMN, wc, true, true, false, false, false},
        {"CHE log in line", VXX_MHC_COMPATIBILITY, che, true, false, false, true, false},
        {"CHE separate", VXX_MHC_COMPATIBILITY, che, true, true, false, false, false},
        {"MST stave on", VXX_STAVE, mst, false, false, true, true, false},
        {"MST stave off", VXX_STAVE, mst, false, false, false, false, false},
        {"text signal", 50001, std::string("$VLORV,1,7,x\n\r"), false, false, false, false, false},
        {"no marker", VXX_GENERIC, std::string("ABCDEFGHIJKL"), false, false, false, false, false},
        {"ping-display id", VXX_PING_DISP_DEPTH, sde, false, false, false, false, false},
    };
    for (const RuleCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_events.broadcast.clear();
        ASSERT_TRUE(m_files->openLineFiles("D:\\s\\rules.vlall", false));
        write(c.id, c.dgm, flags(c.wcLog, c.separate, c.staveLog), "D:\\s\\rules.vlall");
        ASSERT_TRUE(m_files->closeRawFile("D:\\s\\rules.vlall"));
        EXPECT_EQ(readFile(onD("s/rules.vlall")), c.written ? c.dgm : std::string());
        EXPECT_EQ(m_events.broadcast,
                  c.copied ? std::vector<std::string>{c.dgm} : std::vector<std::string>{});
        fs::remove(onD("s/rules.vlall"));
    }
    EXPECT_EQ(m_events.installations, std::vector<std::string>{iip});
}

TEST_F(LineFileSetTest, StreamIsFlushedAfterEachPositionOrEveryDatagramWithoutBroadcast)
{
    const std::string mrz = makeMrz(MrzSpec{});
    const std::string spo = makeSpo(SpoSpec{});
    ASSERT_TRUE(m_files->openLineFiles("D:\\s\\L1.vlall", true));
    write(VXX_RANGE_AND_DEPTH, mrz, flags(false, true), "D:\\s\\L1.vlall");
    EXPECT_EQ(fs::file_size(onD("s/L1.vlall")), 0u);
    EXPECT_EQ(m_files->rawPosition(), static_cast<int64_t>(mrz.size()));
    write(VXX_POSITION, spo, flags(false, true), "D:\\s\\L1.vlall");
    EXPECT_EQ(readFile(onD("s/L1.vlall")), mrz + spo) << "flushed after the #SPO";

    m_events.broadcast.clear();
    write(VXX_RANGE_AND_DEPTH, mrz, flags(false, true, false, true), "D:\\s\\L1.vlall");
    EXPECT_EQ(readFile(onD("s/L1.vlall")), mrz + spo + mrz) << "QRX_NO_BOOST flushes every datagram";
    EXPECT_TRUE(m_events.broadcast.empty()) << "and copies nothing";
}

TEST_F(LineFileSetTest, DatagramWhileNoFileIsOpenIsTracedNotWritten)
{
    write(VXX_POSITION, makeSpo(SpoSpec{}), flags(false, true), "D:\\s\\gone.vlall");
    EXPECT_TRUE(m_events.traced("\n\tERROR: Datagram log file not open:\n\t       D:\\s\\gone.vlall."));
    EXPECT_TRUE(m_events.broadcast.empty());
}

TEST_F(LineFileSetTest, FailedWriteIsReportedAndLeavesNoPartialDatagram)
{
    m_files = makeSet(3, 64);
    const std::string spo = makeSpo(SpoSpec{});
    const std::string big = makeGeneric("#SBG", header(), 500);
    ASSERT_TRUE(m_files->openLineFiles("D:\\s\\full.vlall", true));
    write(VXX_POSITION, spo, flags(false, true), "D:\\s\\full.vlall");

    std::signal(SIGXFSZ, SIG_IGN);
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    rlimit limited = original;
    limited.rlim_cur = spo.size() + 100;
    const auto writeBigUnderTheLimit = [&]
    {
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        write(VXX_GENERIC, big, flags(false, true), "D:\\s\\full.vlall");
        write(VXX_GENERIC, big, flags(false, true), "D:\\s\\full.vlall");
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &original), 0);
    };
    const std::string failure =
        "Not able to write datagram log file D:\\s\\full.vlall (" + onD("s/full.vlall") + "): File too large";
    writeBigUnderTheLimit();

    EXPECT_TRUE(m_events.traced("\n\tERROR: Writing to datagram log file:\n\t       D:\\s\\full.vlall."));
    EXPECT_EQ(m_events.messages.back(), std::make_pair(529, std::string()));
    EXPECT_EQ(readFile(onD("s/full.vlall")), spo) << "cut back to the last whole datagram";
    EXPECT_EQ(log().count(failure), 1) << "said once in the log while the writes fail";
    write(VXX_POSITION, spo, flags(false, true), "D:\\s\\full.vlall");
    EXPECT_EQ(readFile(onD("s/full.vlall")), spo + spo) << "later writes go on";
    EXPECT_TRUE(log().contains("Writing datagram log file D:\\s\\full.vlall succeeds again"));

    writeBigUnderTheLimit();
    EXPECT_EQ(log().count(failure), 2) << "said again once writing had succeeded";
}

// ---- water column ----------------------------------------------------------------------

TEST_F(LineFileSetTest, HeldWaterColumnIsWrittenFirstWhenLoggingIsSwitchedOn)
{
    struct Case
    {
        std::size_t capacity;
        std::vector<uint16_t> expectedPings;
    };
    const Case cases[] = {{3, {2, 3, 4}}, {8, {0, 1, 2, 3, 4}}, {0, {}}};
    const std::string spo = makeSpo(SpoSpec{});
    const std::string mrz = makeMrz(MrzSpec{});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.capacity);
        m_files = makeSet(c.capacity);
        ASSERT_TRUE(m_files->openLineFiles("D:\\s\\wc.vlall", true));
        for (uint16_t ping = 0; ping < 5; ++ping)
        {
            const std::string d = mwc(ping);
            m_files->writeWaterColumn(VXX_WATER_COLUMN, d.data(), d.size(), flags(false, true), false);
        }
        m_files->writeWaterColumn(VXX_RANGE_AND_DEPTH, mrz.data(), mrz.size(), flags(false, true), false);
        EXPECT_EQ(m_files->ring().size(), std::min<std::size_t>(5, c.capacity)) << "a #MRZ is never held";
        EXPECT_FALSE(m_files->waterColumnHasData());

        m_files->writeWaterColumn(VXX_RANGE_AND_DEPTH, mrz.data(), mrz.size(), flags(true, true), false);
        m_files->writeWaterColumn(VXX_POSITION, spo.data(), spo.size(), flags(true, true), false);
        EXPECT_TRUE(m_files->waterColumnHasData());
        ASSERT_TRUE(m_files->closeRawFile("D:\\s\\wc.vlall"));
        m_files->flush();
        std::string expected;
        for (uint16_t ping : c.expectedPings)
            expected += mwc(ping);
        EXPECT_EQ(readFile(onD("s/wc.vlwcd_frag")), expected + spo);
        if (c.capacity > 0)
        {
            EXPECT_TRUE(log().contains("Writing " + std::to_string(c.expectedPings.size()) +
                                       " buffered MWC datagrams to file..."));
        }
        m_files.reset();
        fs::remove_all(onD("s"));
    }
}

TEST_F(LineFileSetTest, ForcedWritesGoToTheWaterColumnFileWithoutCountingAsData)
{
    const std::string iip = makeGeneric("#IIP", header(), 40);
    m_files->writeWaterColumn(VXX_INSTALLATION_PARAM, iip.data(), iip.size(), flags(false, true), true);
    EXPECT_FALSE(m_files->waterColumnOpen()) << "nothing happens without a water-column file";
    ASSERT_TRUE(m_files->openLineFiles("D:\\s\\f.vlall", true));
    m_files->writeWaterColumn(VXX_INSTALLATION_PARAM, iip.data(), iip.size(), flags(false, true), true);
    EXPECT_EQ(m_files->waterColumnPosition(), static_cast<int64_t>(iip.size()));
    EXPECT_FALSE(m_files->waterColumnHasData());
    // Logged in the line file, the water column never reaches the separate writer's file.
    const std::string wc = mwc(1);
    m_files->writeWaterColumn(VXX_WATER_COLUMN, wc.data(), wc.size(), flags(true, false), false);
    EXPECT_EQ(m_files->waterColumnPosition(), static_cast<int64_t>(iip.size()));
}

// ---- closing ---------------------------------------------------------------------------

TEST_F(LineFileSetTest, ClosingALineSendsTheNoticeStartsItsWorkAndRemovesAnEmptyWaterColumnFile)
{
    ASSERT_TRUE(m_files->openLineFiles("D:\\s\\0007_L.vlall", true));
    const std::string spo = makeSpo(SpoSpec{});
    write(VXX_POSITION, spo, flags(false, true), "D:\\s\\0007_L.vlall");
    ASSERT_TRUE(m_files->closeLineFiles("D:\\s\\0007_L.vlall"));

    EXPECT_EQ(m_events.notices, std::vector<std::string>{"D:\\s\\0007_L.vlall"});
    EXPECT_TRUE(m_events.traced("\n\t Closed datagram log file:\n\t D:\\s\\0007_L.vlall."));
    EXPECT_TRUE(m_events.traced("\nprocessline spawned OK."));
    EXPECT_TRUE(m_events.traced("\n\tRemoved unused watercolumn log file:\n\tD:\\s\\0007_L.vlwcd_frag"));
    EXPECT_FALSE(fs::exists(onD("s/0007_L.vlwcd_frag")));
    EXPECT_EQ(readFile(onD("s/0007_L.vlall")), spo);
    const auto started = children(1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::vector<std::string>{m_root + "/work", CHILDSTUB_PATH, onD("s/0007_L.vlall"),
                                                    m_root + "/d/grid/Survey1"}));

    // A second close finds nothing open: no second notice, no second child.
    EXPECT_TRUE(m_files->closeLineFiles("D:\\s\\0007_L.vlall"));
    EXPECT_TRUE(m_files->closeRawFile("D:\\s\\0007_L.vlall"));
    EXPECT_EQ(m_events.notices.size(), 1u);
    EXPECT_FALSE(m_files->closeLineFiles("")) << "no file name";
}

TEST_F(LineFileSetTest, WaterColumnWithDataIsMergedAndThePointCloudStarts)
{
    CLineFileSet::tagSettings settings;
    settings.pointCloud = true;
    m_files->setSettings(settings);
    ASSERT_TRUE(m_files->openLineFiles("D:\\s\\L5.vlall", true));
    const std::string wc = mwc(3);
    m_files->writeWaterColumn(VXX_WATER_COLUMN, wc.data(), wc.size(), flags(true, true), false);
    ASSERT_TRUE(m_files->closeLineFiles("D:\\s\\L5.vlall"));

    EXPECT_EQ(readFile(onD("s/L5.vlwcd_frag")), wc) << "kept for the merge";
    EXPECT_FALSE(m_files->waterColumnHasData());
    EXPECT_TRUE(m_events.traced("\n\t Closed separate watercolumn file\n\t D:\\s\\L5.vlwcd_frag."));
    const std::string mergeFile = onD("s/L5.vlwcd_frag");
    EXPECT_TRUE(m_events.traced("\n\t Merge separate watercolumn file\n\t " + std::string(CHILDSTUB_PATH) +
                                " -R -F " + mergeFile + "."));
    EXPECT_TRUE(log().contains("D:\\s\\L5.vlwcd_frag has been merged"));
    EXPECT_TRUE(log().contains("D:\\s\\L5.vlall PointCloud generated"));
    // The line file has no grid path without a survey; the three children come in any order.
    auto started = children(3);
    ASSERT_EQ(started.size(), 3u);
    std::sort(started.begin(), started.end());
    const std::string line = onD("s/L5.vlall");
    std::vector<std::vector<std::string>> expected = {
        {m_root + "/work", CHILDSTUB_PATH, line},
        {m_root + "/work", CHILDSTUB_PATH, "-F", line, "-o", m_root + "/xyz", "-z"},
        {m_root + "/work", CHILDSTUB_PATH, "-R", "-F", mergeFile},
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(started, expected);
}

TEST_F(LineFileSetTest, MergeLooksOnTheLineDriveAndPointCloudNeedsTheFile)
{
    CLineFileSet::tagSettings settings;
    settings.waterColumnDrive = "E:";
    settings.pointCloud = true;
    m_files->setSettings(settings);
    ASSERT_TRUE(m_files->openLineFiles("D:\\s\\L6.vlall", true));
    const std::string wc = mwc(3);
    m_files->writeWaterColumn(VXX_WATER_COLUMN, wc.data(), wc.size(), flags(true, true), false);
    fs::remove(onD("s/L6.vlall"));
    ASSERT_TRUE(m_files->closeLineFiles("D:\\s\\L6.vlall"));

    EXPECT_EQ(children(1).size(), 1u) << "the line processing still starts";
    EXPECT_TRUE(log().contains("wcd frag file does not exist"));
    EXPECT_FALSE(log().contains("has been merged"));
    EXPECT_FALSE(log().contains("PointCloud"));
    EXPECT_EQ(readFile(m_root + "/e/s/L6.vlwcd_frag"), wc);
}

TEST_F(LineFileSetTest, DefaultFilesGetNoNoticeAndNoWork)
{
    ASSERT_TRUE(m_files->openDefaultFile("D:\\s\\9999Default.vlall", true));
    ASSERT_TRUE(m_files->closeLineFiles("D:\\s\\9999Default.vlall"));
    EXPECT_TRUE(m_events.notices.empty());
    EXPECT_FALSE(m_events.traced("processline"));
}

// Whether a closed file is announced follows its name ("9999" marks a default file), not
// the kind of open that made it.
TEST_F(LineFileSetTest, CloseNoticeFollowsTheName)
{
    const struct
    {
        bool line;
        const char* name;
        bool notice;
    } cases[] = {
        {false, "D:\\s\\Between.vlall_tmp", true},
        {false, "D:\\s\\9999Default.vlall_tmp", false},
        {true, "D:\\s\\L9999.vlall", false},
        {true, "D:\\s\\L11.vlall", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_events.notices.clear();
        ASSERT_TRUE(c.line ? m_files->openLineFiles(c.name, false) : m_files->openDefaultFile(c.name, false));
        ASSERT_TRUE(m_files->closeRawFile(c.name));
        EXPECT_EQ(m_events.notices.size(), c.notice ? 1u : 0u);
        // An existing file of the name, found when the name is opened again, is announced the same way.
        m_events.notices.clear();
        ASSERT_TRUE(c.line ? m_files->openLineFiles(c.name, false) : m_files->openDefaultFile(c.name, false));
        EXPECT_EQ(m_events.notices.size(), c.notice ? 1u : 0u);
        ASSERT_TRUE(m_files->closeRawFile(c.name));
    }
}

TEST_F(LineFileSetTest, RawCloseOfALineFileSendsItsNoticeOnce)
{
    ASSERT_TRUE(m_files->openLineFiles("D:\\s\\L8.vlall", false));
    ASSERT_TRUE(m_files->closeRawFile("D:\\s\\L8.vlall"));
    ASSERT_TRUE(m_files->closeRawFile("D:\\s\\L8.vlall"));
    EXPECT_EQ(m_events.notices, std::vector<std::string>{"D:\\s\\L8.vlall"});
    EXPECT_FALSE(m_events.traced("processline")) << "the raw close starts no work";
}

} // namespace
