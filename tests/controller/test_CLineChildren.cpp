#include "controller/CLineChildren.h"
#include "tests/support/TestFiles.h"

#include "util/StringUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

class LineChildrenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = qrxtest::makeTempFolder("qrx-children");
        fs::create_directories(m_dir + "/work");
        m_record = m_dir + "/record.txt";
        ::setenv("CHILDSTUB_RECORD", m_record.c_str(), 1);
        ::setenv("QRX_TEMP_DIR", m_dir.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The records of `count` children, each split at its tabs: working folder, then argv.
    std::vector<std::vector<std::string>> records(std::size_t count)
    {
        std::vector<std::vector<std::string>> result;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline)
        {
            std::ifstream in(m_record);
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= count)
            {
                for (const std::string& line : lines)
                    result.push_back(splitString(line, '\t'));
                return result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return result;
    }

    std::string m_dir;
    std::string m_record;
};

TEST_F(LineChildrenTest, StartsEachChildFromItsArgumentVectorInTheWorkFolder)
{
    CLineChildren::tagPrograms programs;
    programs.processLine = CHILDSTUB_PATH;
    programs.pointCloud = CHILDSTUB_PATH;
    programs.merge = CHILDSTUB_PATH;
    const CLineChildren children(programs, m_dir + "/work");
    const std::string before = fs::current_path();

    // A name with blanks and shell characters stays one argument.
    const std::string line = "/data/s/0007 L;rm -rf $(x).vlall";
    ASSERT_GT(children.start(children.processLineArgs(line, "/grid/Survey A")), 0);
    ASSERT_EQ(records(1).size(), 1u);
    ASSERT_GT(children.start(children.pointCloudArgs(line)), 0);
    ASSERT_EQ(records(2).size(), 2u);
    ASSERT_GT(children.start(children.mergeArgs("/data/s/0007.vlwcd_frag")), 0);

    const auto found = records(3);
    ASSERT_EQ(found.size(), 3u);
    const std::string work = m_dir + "/work";
    EXPECT_EQ(found[0], (std::vector<std::string>{work, CHILDSTUB_PATH, line, "/grid/Survey A"}));
    EXPECT_EQ(found[1],
              (std::vector<std::string>{work, CHILDSTUB_PATH, "-F", line, "-o", m_dir + "/xyz", "-z"}));
    EXPECT_EQ(found[2],
              (std::vector<std::string>{work, CHILDSTUB_PATH, "-R", "-F", "/data/s/0007.vlwcd_frag"}));
    EXPECT_EQ(fs::current_path(), before) << "the process's own folder is never changed";
}

TEST_F(LineChildrenTest, RelativeProgramsComeFromTheWorkFolderAndMissingOnesFail)
{
    fs::copy_file(CHILDSTUB_PATH, m_dir + "/work/processline");
    const CLineChildren children(CLineChildren::tagPrograms{}, m_dir + "/work");
    ASSERT_GT(children.start(children.processLineArgs("/data/L1.vlall", "")), 0);
    const auto found = records(1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (std::vector<std::string>{m_dir + "/work", "./processline", "/data/L1.vlall"}))
        << "an empty grid path is no argument";

    EXPECT_EQ(children.start(children.mergeArgs("/data/L1.vlwcd_frag")), -1) << "./MergeFiles is not there";
}

TEST_F(LineChildrenTest, ProgramPathsAreSettings)
{
    ::setenv("QRX_PROCESSLINE_PROGRAM", "/opt/suite/processline", 1);
    ::setenv("QRX_MERGE_PROGRAM", "", 1);
    const CLineChildren::tagPrograms programs = CLineChildren::programsFromEnvironment();
    EXPECT_EQ(programs.processLine, "/opt/suite/processline");
    EXPECT_EQ(programs.pointCloud, "./VlallPointCloudGenerator");
    EXPECT_EQ(programs.merge, "./MergeFiles") << "an empty setting keeps the default";
    EXPECT_EQ(CLineChildren::commandText({"./MergeFiles", "-R", "-F", "x"}), "./MergeFiles -R -F x");
}

} // namespace
