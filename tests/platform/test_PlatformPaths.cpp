#include "platform/PlatformPaths.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace
{

using qrxtest::ScopedEnv;

TEST(PlatformPaths, SettingsDirFollowsProgramData)
{
    {
        ScopedEnv env("ProgramData", "/srv/pd");
        EXPECT_EQ(platform::settingsDir(), "/srv/pd/Norvane/orv/");
    }
    ScopedEnv env("ProgramData", nullptr);
    EXPECT_EQ(platform::settingsDir(), "/Norvane/orv/");
}

TEST(PlatformPaths, TempDirDefaultsToTmp)
{
    {
        ScopedEnv env("QRX_TEMP_DIR", nullptr);
        EXPECT_EQ(platform::tempDir(), "/tmp");
        EXPECT_EQ(platform::tempPath("tok.lock"), "/tmp/tok.lock");
    }
    ScopedEnv env("QRX_TEMP_DIR", "/var/qrx/");
    EXPECT_EQ(platform::tempDir(), "/var/qrx/");
    EXPECT_EQ(platform::tempPath("tok.lock"), "/var/qrx/tok.lock");
}

TEST(PlatformPaths, MapSuitePathMapsDrivesAndBackslashes)
{
    const struct
    {
        const char* driveSetting; // QRX_DRIVE_D, null for unset
        const char* suitePath;
        const char* expected;
    } cases[] = {
        {nullptr, "D:\\survey\\0001_L.vlall", "/mnt/d/survey/0001_L.vlall"},
        {nullptr, "d:\\survey\\", "/mnt/d/survey/"},
        {"/data/disk_d", "D:\\survey\\0001.vlall", "/data/disk_d/survey/0001.vlall"},
        {"/data/disk_d/", "D:\\survey", "/data/disk_d/survey"},
        {"/data/disk_d", "D:0001.vlall", "/data/disk_d/0001.vlall"},
        {nullptr, "D:", "/mnt/d"},
        {"/data/disk_d", "/home/crew/D:\\x", "/home/crew/D:/x"},
        {nullptr, "/home/crew/0001.vlall", "/home/crew/0001.vlall"},
        {nullptr, "lines\\0001.vlall", "lines/0001.vlall"},
        {nullptr, "", ""},
    };
    for (const auto& c : cases)
    {
        ScopedEnv env("QRX_DRIVE_D", c.driveSetting);
        EXPECT_EQ(platform::mapSuitePath(c.suitePath), c.expected) << c.suitePath;
    }
}

TEST(PlatformPaths, OtherDrivesUseTheirOwnSetting)
{
    ScopedEnv env("QRX_DRIVE_E", "/media/e");
    EXPECT_EQ(platform::mapSuitePath("E:\\wc\\a.vlwcd_frag"), "/media/e/wc/a.vlwcd_frag");
}

// The default file "\9999Default.vlall" has no drive: it is on C:, never at the file system's root.
TEST(PlatformPaths, RootedPathWithoutDriveIsOnDriveC)
{
    {
        ScopedEnv env("QRX_DRIVE_C", nullptr);
        EXPECT_EQ(platform::mapSuitePath("\\9999Default.vlall"), "/mnt/c/9999Default.vlall");
    }
    ScopedEnv env("QRX_DRIVE_C", "/srv/disk_c/");
    EXPECT_EQ(platform::mapSuitePath("\\9999Default.vlall"), "/srv/disk_c/9999Default.vlall");
    EXPECT_EQ(platform::mapSuitePath("\\s\\L1.vlall"), "/srv/disk_c/s/L1.vlall");
    EXPECT_EQ(platform::mapSuitePath("/9999Default.vlall"), "/9999Default.vlall") << "a POSIX path stays";
}

class OpenNoFollow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() /
                ("qrx_nofollow_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path m_dir;
};

TEST_F(OpenNoFollow, OpensFilesCloseOnExec)
{
    const std::string file = (m_dir / "plain").string();
    const int fd = platform::openNoFollow(file, O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    ::close(fd);
}

TEST_F(OpenNoFollow, RefusesALinkAndLeavesItsTargetUntouched)
{
    const std::filesystem::path target = m_dir / "target";
    const std::filesystem::path link = m_dir / "link";
    {
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "keep", 4), 4);
        ::close(fd);
    }
    std::filesystem::create_symlink(target, link);

    errno = 0;
    EXPECT_EQ(platform::openNoFollow(link.string(), O_WRONLY | O_TRUNC), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(std::filesystem::file_size(target), 4u);
}

} // namespace
