#include "platform/DiskInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace
{

namespace fs = std::filesystem;
using platform::CSystemDiskInfo;
using platform::tagMount;

// A temporary folder of the test's own, removed with everything in it.
class DiskFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char name[] = "/tmp/qrx_disk_XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_root = name;
    }
    void TearDown() override
    {
        if (m_mounted)
            ::umount2(m_mounted->c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = m_root + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    // A small tmpfs of the test's own, where this process may mount one.
    std::optional<std::string> mountTmpfs()
    {
        const std::string point = m_root + "/mnt";
        fs::create_directories(point);
        if (::mount("qrxtest", point.c_str(), "tmpfs", 0, "size=8m") != 0)
            return std::nullopt;
        m_mounted = point;
        return point;
    }

    std::string m_root;
    std::optional<std::string> m_mounted;
};

// A block device of this machine whose number is `device`, if /dev lists one.
std::optional<std::string> blockDeviceOf(dev_t device)
{
    DIR* dir = ::opendir("/dev");
    if (dir == nullptr)
        return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string path = std::string("/dev/") + entry->d_name;
        struct stat st
        {
        };
        if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device)
        {
            found = path;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

TEST(MountInfo, LinesAreReadWithTheirEscapesAndBadLinesSkipped)
{
    const std::string text =
        "32 2 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "35 30 0:31 / /dev/shm rw,relatime shared:4 master:1 - tmpfs tmpfs rw,size=24678064k\n"
        "40 32 8:17 / /mnt/raw\\040disk rw - xfs /dev/sdb1 rw\n"
        "garbage line\n"
        "41 32 x:y / /bad rw - ext4 /dev/sdc rw\n"
        "42 32 8:33 / /nosep rw ext4 /dev/sdd rw\n";
    const std::vector<tagMount> mounts = platform::parseMountInfo(text);
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].mountPoint, "/");
    EXPECT_EQ(mounts[0].source, "/dev/vda");
    EXPECT_EQ(mounts[0].device, makedev(254, 0));
    EXPECT_EQ(mounts[1].mountPoint, "/dev/shm");
    EXPECT_EQ(mounts[1].fsType, "tmpfs");
    EXPECT_EQ(mounts[2].mountPoint, "/mnt/raw disk");
    EXPECT_EQ(mounts[2].device, makedev(8, 17));
}

TEST(MountInfo, LabelLinkNamesDecodeUdevEscapes)
{
    EXPECT_EQ(platform::decodeLabelName("RAW\\x20DATA\\x2f1"), "RAW DATA/1");
    EXPECT_EQ(platform::decodeLabelName("RAW1"), "RAW1");
    EXPECT_EQ(platform::decodeLabelName("BAD\\xZZ\\x4"), "BAD\\xZZ\\x4");
}

TEST_F(DiskFolder, DriveRootIsTheSuiteDriveOrTheHoldingMountPoint)
{
    fs::create_directories(m_root + "/data/s");
    fs::create_directories(m_root + "/dat");
    const std::string mountInfo = write("mountinfo", "1 0 254:0 / / rw - ext4 /dev/vda rw\n"
                                                     "2 1 0:40 / " +
                                                         m_root +
                                                         "/data rw - tmpfs tmpfs rw\n"
                                                         "3 1 0:41 / " +
                                                         m_root + "/dat rw - tmpfs tmpfs rw\n");
    CSystemDiskInfo disks(mountInfo, m_root + "/none");
    struct Case
    {
        std::string path;
        std::string root;
    };
    const Case cases[] = {
        {"D:\\s\\L.vlall", "D:\\"},
        {"e:\\s\\L.vlall", "e:\\"},
        {"\\9999Default.vlall", "C:\\"},
        {"", ""},
        {m_root + "/data/s/0001_L.vlall", m_root + "/data"},
        {m_root + "/data/not/yet/made.vlall", m_root + "/data"},
        {m_root + "/database/L.vlall", "/"},
        {m_root + "/data/../dat/L.vlall", m_root + "/dat"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(disks.driveRoot(c.path), c.root) << c.path;
}

TEST_F(DiskFolder, SpaceIsWhatStatvfsGivesForTheMappedFolder)
{
    ::setenv("QRX_DRIVE_D", m_root.c_str(), 1);
    struct statvfs vfs
    {
    };
    ASSERT_EQ(::statvfs(m_root.c_str(), &vfs), 0);
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
    ASSERT_TRUE(platform::systemDiskInfo().diskSpace("D:\\", freeBytes, totalBytes));
    EXPECT_EQ(totalBytes, static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize);
    // Other processes write meanwhile: free space is compared within 64 MiB.
    EXPECT_NEAR(static_cast<double>(freeBytes), static_cast<double>(vfs.f_bavail) * vfs.f_frsize,
                64.0 * (1 << 20));
    EXPECT_FALSE(platform::systemDiskInfo().diskSpace(m_root + "/missing", freeBytes, totalBytes));
    std::string label;
    EXPECT_FALSE(platform::systemDiskInfo().volumeLabel(m_root + "/missing", label));
    ::unsetenv("QRX_DRIVE_D");
}

TEST_F(DiskFolder, LabelIsTheHoldingDevicesLinkNameAndEmptyWithoutOne)
{
    struct stat st
    {
    };
    ASSERT_EQ(::stat(m_root.c_str(), &st), 0);
    const std::optional<std::string> device = blockDeviceOf(st.st_dev);
    if (!device)
        GTEST_SKIP() << "the temporary folder's file system has no block device in /dev";
    const std::string byLabel = m_root + "/by-label";
    fs::create_directories(byLabel);
    CSystemDiskInfo disks("/proc/self/mountinfo", byLabel);
    std::string label = "stale";
    ASSERT_TRUE(disks.volumeLabel(m_root, label));
    EXPECT_EQ(label, "") << "no link names the device";

    fs::create_symlink(*device, byLabel + "/RAW\\x20ONE");
    ASSERT_TRUE(disks.volumeLabel(m_root, label));
    EXPECT_EQ(label, "RAW ONE");
}

TEST_F(DiskFolder, DrivesAreTheBlockDeviceMountsAfterTheRoot)
{
    struct stat st
    {
    };
    ASSERT_EQ(::stat("/", &st), 0);
    const std::optional<std::string> device = blockDeviceOf(st.st_dev);
    if (!device)
        GTEST_SKIP() << "no block device in /dev";
    const std::string mountInfo = write("mountinfo", "1 0 254:0 / / rw - ext4 " + *device +
                                                         " rw\n"
                                                         "2 1 254:0 / /srv/raw rw - ext4 " +
                                                         *device +
                                                         " rw\n"
                                                         "3 1 0:40 / /dev/shm rw - tmpfs tmpfs rw\n"
                                                         "4 1 0:41 / /mnt/net rw - nfs host:/x rw\n"
                                                         "5 1 254:0 / /srv/raw rw - ext4 " +
                                                         *device + " rw\n");
    CSystemDiskInfo disks(mountInfo);
    EXPECT_EQ(disks.logicalDrives(), (std::vector<std::string>{"/", "/srv/raw"}));
}

TEST_F(DiskFolder, SmallTmpfsIsItsOwnUnlabelledDrive)
{
    const std::optional<std::string> point = mountTmpfs();
    if (!point)
        GTEST_SKIP() << "this process cannot mount a tmpfs";
    platform::IDiskInfo& disks = platform::systemDiskInfo();
    EXPECT_EQ(disks.driveRoot(*point + "/s/0001_L.vlall"), *point);
    std::string label = "stale";
    ASSERT_TRUE(disks.volumeLabel(*point, label));
    EXPECT_EQ(label, "");
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
    ASSERT_TRUE(disks.diskSpace(*point, freeBytes, totalBytes));
    EXPECT_EQ(totalBytes, 8u << 20);
    EXPECT_EQ(freeBytes, 8u << 20);
    std::ofstream(*point + "/filler", std::ios::binary) << std::string(1 << 20, 'x');
    ASSERT_TRUE(disks.diskSpace(*point, freeBytes, totalBytes));
    EXPECT_EQ(freeBytes, 7u << 20);
    const std::vector<std::string> drives = disks.logicalDrives();
    EXPECT_EQ(std::count(drives.begin(), drives.end(), *point), 0) << "a tmpfs is no recording disk";
}

} // namespace
