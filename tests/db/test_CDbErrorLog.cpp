// The 40-file ring of database error logs in QRX_TEMP_DIR.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "db/CDbErrorLog.h"
#include "tests/support/TestFiles.h"

namespace
{

namespace fs = std::filesystem;

using qrxtest::readFile;

class ErrorLogTest : public ::testing::Test
{
protected:
    ErrorLogTest()
    {
        m_dir = (fs::temp_directory_path() / ("qrx_errlog_" + std::to_string(::getpid()))).string();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        ::setenv("QRX_TEMP_DIR", m_dir.c_str(), 1);
    }
    ~ErrorLogTest() override { fs::remove_all(m_dir); }

    std::string file(int n) const { return m_dir + "/db_QRX_" + std::to_string(n) + ".txt"; }

    void create(const std::set<int>& numbers) const
    {
        for (int n : numbers)
            std::ofstream(file(n)) << "old " << n;
    }

    std::set<int> existing() const
    {
        std::set<int> numbers;
        for (int n = 0; n < CDbErrorLog::kRingSize; ++n)
            if (fs::exists(fs::symlink_status(file(n))))
                numbers.insert(n);
        return numbers;
    }

    std::string m_dir;
};

std::set<int> range(int from, int to, std::set<int> extra = {})
{
    for (int n = from; n <= to; ++n)
        extra.insert(n);
    return extra;
}

struct tagRingCase
{
    std::set<int> before;
    int chosen;
    std::set<int> after;
};

void PrintTo(const tagRingCase& c, std::ostream* os)
{
    *os << c.before.size() << " files, chosen " << c.chosen;
}

class ErrorLogRingTest : public ErrorLogTest, public ::testing::WithParamInterface<tagRingCase>
{
};

TEST_P(ErrorLogRingTest, FirstWritePicksTheFirstFreeFileAndFreesTheNext)
{
    const tagRingCase& c = GetParam();
    create(c.before);
    {
        CDbErrorLog log;
        log.write("QRX", "first\n");
        log.write("QRX", "second\n");
        EXPECT_EQ(log.path(), file(c.chosen));
    }
    EXPECT_EQ(readFile(file(c.chosen)), "first\nsecond\n");
    EXPECT_EQ(existing(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Ring, ErrorLogRingTest,
                         ::testing::Values(tagRingCase{{}, 0, {0}}, tagRingCase{{1}, 0, {0}},
                                           tagRingCase{range(0, 5, {7}), 6, range(0, 6)},
                                           tagRingCase{range(0, 38), 39, range(1, 39)},
                                           tagRingCase{range(0, 39), 0, range(2, 39, {0})},
                                           tagRingCase{range(2, 39), 0, range(2, 39, {0})}),
                         [](const ::testing::TestParamInfo<tagRingCase>& info) {
                             return std::to_string(info.param.before.size()) + "Existing_Chosen" +
                                    std::to_string(info.param.chosen);
                         });

TEST_F(ErrorLogTest, NeverWritesThroughALink)
{
    const std::string target = m_dir + "/target.txt";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, file(0));
    CDbErrorLog log;
    log.write("QRX", "text\n");
    EXPECT_EQ(log.path(), file(1));
    EXPECT_EQ(readFile(target), "keep");
    EXPECT_EQ(readFile(file(1)), "text\n");
}

TEST_F(ErrorLogTest, TextIsDroppedWhileNoFileCanBeCreatedAndRetriedLater)
{
    fs::remove_all(m_dir);
    CDbErrorLog log;
    log.write("QRX", "lost\n");
    EXPECT_TRUE(log.path().empty());
    fs::create_directories(m_dir);
    log.write("QRX", "kept\n");
    EXPECT_EQ(readFile(file(0)), "kept\n");
}

TEST_F(ErrorLogTest, InstancesHaveRingsOfTheirOwn)
{
    CDbErrorLog main;
    CDbErrorLog disk;
    main.write("QRX", "a");
    disk.write("Unknown", "b");
    CDbErrorLog second;
    second.write("QRX", "c");
    EXPECT_EQ(readFile(m_dir + "/db_Unknown_0.txt"), "b");
    EXPECT_EQ(second.path(), file(1)); // the first instance keeps file 0 open
    EXPECT_EQ(readFile(file(0)), "a");
}

} // namespace
