#include "util/SettingsDir.h"
#include "util/SounderModels.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using namespace sounder;

TEST(Utils, SettingsDirIsUnderProgramData)
{
    ::unsetenv("ProgramData");
    EXPECT_EQ(getSettingsDir(), QString("/Norvane/orv/"));
    ::setenv("ProgramData", "/srv/programdata", 1);
    EXPECT_EQ(getSettingsDir(), QString("/srv/programdata/Norvane/orv/"));
    ::unsetenv("ProgramData");
}

TEST(Utils, FixedLocalPorts)
{
    EXPECT_EQ(edgePort(), 4002);
    EXPECT_EQ(alertPort(), 25035);
}

TEST(Utils, SounderPortFollowsTheModelRow)
{
    const struct
    {
        unsigned model;
        int serial;
        int n;
        uint16_t expected;
    } cases[] = {
        {VXA3, 40, 1, 14041},                 // fixed 14000
        {VXA1, 40, 1, 12041},                 // d = 200
        {VXA2, 40, 6, 12046},                 // d = 200
        {VXA4, 40, 7, 15047},                 // d = 500
        {VXB1, 3, 2, 10 * (1000 + VXB1) + 5}, // d = model code
        {VXL1, 1, 5, 10 * (1000 + VXL1) + 6},
        {100, 5, 1, 11006},          // a code without a row
        {0, 0, 1, 10001},            // model 0 still gives ports
        {6000, 0, 0, 70000 % 65536}, // cut to 16 bits
        {5553, 5, 1, 0},             // 65536 wraps to 0
        {4294967295u, 0, 0, 9990},   // 10 x (1000 + 2^32 - 1) mod 65536
        {VXA1, -1, 1, 12000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sounderPort(c.model, c.serial, c.n), c.expected)
            << c.model << "/" << c.serial << "/" << c.n;
}

TEST(Utils, SounderDepthRangeFollowsTheModelRow)
{
    const struct
    {
        int model;
        double min;
        double max;
    } cases[] = {
        {VXA1, 1, 1500},   {VXA2, 1, 1500},   {VXA3, 1, 1500},   {VXA4, 1, 1500},
        {VXS1, 1, 400},    {VXM1, 4, 2500},   {VXB1, 4, 4500},   {VXB2, 4, 4500},
        {VXC1, 10, 10000}, {VXC2, 10, 10000}, {VXD1, 20, 12000}, {VXD2, 20, 12000},
        {VXL1, 5, 12000},  {100, 5, 12000},   {0, 5, 12000},     {-VXA1, 5, 12000},
    };
    for (const auto& c : cases)
    {
        double min = -1, max = -1;
        getSounderDepthRange(c.model, &min, &max);
        EXPECT_EQ(min, c.min) << c.model;
        EXPECT_EQ(max, c.max) << c.model;
    }
}

TEST(Utils, SounderDepthRangeSkipsNullPointers)
{
    double max = 0;
    getSounderDepthRange(VXC1, nullptr, &max);
    EXPECT_EQ(max, 10000);
    getSounderDepthRange(VXC1, nullptr, nullptr);
}

// A scratch folder; the working directory is checked to be the same after every call.
class MakePath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_startDir = fs::current_path();
        m_expectedDir = m_startDir;
        m_dir = fs::temp_directory_path() / ("qrx_makepath_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        EXPECT_EQ(fs::current_path(), m_expectedDir) << "makePath changed the working directory";
        fs::current_path(m_startDir);
        fs::remove_all(m_dir);
    }

    std::size_t entries(const fs::path& dir) const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    fs::path m_startDir;    // restored at the end, before the scratch folder goes
    fs::path m_expectedDir; // the working directory after every call
    fs::path m_dir;
};

TEST_F(MakePath, ExistingDirectoryCreatesNothing)
{
    EXPECT_TRUE(makePath(m_dir.string()));
    EXPECT_TRUE(makePath(m_dir.string() + "/"));
    EXPECT_EQ(entries(m_dir), 0u);
}

TEST_F(MakePath, CreatesMissingParentsWithEitherSeparator)
{
    const std::string path = m_dir.string() + "\\survey//lines\\\\day1/";
    EXPECT_TRUE(makePath(path));
    EXPECT_TRUE(fs::is_directory(m_dir / "survey" / "lines" / "day1"));
    EXPECT_TRUE(makePath(path)) << "a second call finds it";
}

TEST_F(MakePath, RelativePathIsUnderTheWorkingDirectory)
{
    fs::current_path(m_dir);
    m_expectedDir = m_dir;
    EXPECT_TRUE(makePath("a\\b"));
    EXPECT_TRUE(fs::is_directory(m_dir / "a" / "b"));
    EXPECT_TRUE(makePath("")) << "the working directory itself";
}

TEST_F(MakePath, SuiteDrivePathMapsToTheDriveFolder)
{
    ::setenv("QRX_DRIVE_D", m_dir.c_str(), 1);
    EXPECT_TRUE(makePath("D:\\survey\\lines\\"));
    ::unsetenv("QRX_DRIVE_D");
    EXPECT_TRUE(fs::is_directory(m_dir / "survey" / "lines"));
}

TEST_F(MakePath, ReportsFailure)
{
    std::ofstream(m_dir / "file") << "x";
    EXPECT_FALSE(makePath((m_dir / "file" / "sub").string())) << "a file is in the way";

    std::string longPath = m_dir.string() + "/";
    while (longPath.size() < 500)
        longPath += "d/";
    longPath.resize(500);
    EXPECT_FALSE(makePath(longPath)) << "longer than 499 characters";
    EXPECT_EQ(entries(m_dir), 1u) << "nothing of the long path is created";

    std::string limit = m_dir.string();
    while (limit.size() < 499)
        limit += "/" + std::string(std::min<std::size_t>(40, 498 - limit.size()), 'e');
    ASSERT_EQ(limit.size(), 499u);
    EXPECT_TRUE(makePath(limit));
}

} // namespace
