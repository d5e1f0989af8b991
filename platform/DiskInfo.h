#pragma once
// The disks the program logs to: the drive root of a line file, the volume label and the space
// of the file system that holds a folder, and the machine's recording disks.
//
// A suite drive root ("D:\") is measured on the folder it maps to (QRX_DRIVE_D); a POSIX root
// is the mount point of its file system.

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform
{

// One line of the mount table (/proc/self/mountinfo).
struct tagMount
{
    dev_t device = 0;       // the file system's device number
    std::string mountPoint; // octal escapes decoded
    std::string fsType;
    std::string source; // "/dev/vda" for a block device, anything for others
};

// The lines of a mountinfo text; malformed lines are skipped.
std::vector<tagMount> parseMountInfo(const std::string& text);

// The label of the device a by-label link name stands for: udev's "\xNN" escapes decoded.
std::string decodeLabelName(const std::string& linkName);

// Interface of the disk queries, so that tests can stand in for the machine's disks.
class IDiskInfo
{
public:
    virtual ~IDiskInfo() = default;

    // "D:\" for a suite path on drive D ("C:\" for one rooted on the current drive), the mount
    // point of its file system for a POSIX path, empty for an empty or relative suite name.
    virtual std::string driveRoot(const std::string& path) = 0;
    // The label of the file system holding `root`; empty when its device has none. False when
    // the root cannot be read.
    virtual bool volumeLabel(const std::string& root, std::string& label) = 0;
    // Bytes free to this process and total size of the file system holding `root`.
    virtual bool diskSpace(const std::string& root, uint64_t& freeBytes, uint64_t& totalBytes) = 0;
    // The mount points of the mounted block-device file systems, with "/" first (drive C:).
    virtual std::vector<std::string> logicalDrives() = 0;
};

// The machine's own disks: the mount table, /dev/disk/by-label and statvfs.
class CSystemDiskInfo : public IDiskInfo
{
public:
    explicit CSystemDiskInfo(std::string mountInfoPath = "/proc/self/mountinfo",
                             std::string byLabelDir = "/dev/disk/by-label");

    std::string driveRoot(const std::string& path) override;
    bool volumeLabel(const std::string& root, std::string& label) override;
    bool diskSpace(const std::string& root, uint64_t& freeBytes, uint64_t& totalBytes) override;
    std::vector<std::string> logicalDrives() override;

private:
    std::vector<tagMount> mounts() const;

    std::string m_mountInfoPath;
    std::string m_byLabelDir;
};

// The process's disk queries (a CSystemDiskInfo), shared by every thread; it keeps no state.
IDiskInfo& systemDiskInfo();

} // namespace platform
