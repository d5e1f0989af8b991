#include "platform/DiskInfo.h"

#include "platform/PlatformPaths.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform
{

namespace
{

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The mount table writes blank, tab, newline and backslash as "\ooo".
std::string decodeOctal(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 3 < text.size() &&
            std::all_of(text.begin() + static_cast<long>(i) + 1, text.begin() + static_cast<long>(i) + 4,
                        [](char c) { return c >= '0' && c <= '7'; }))
        {
            out +=
                static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        }
        else
        {
            out += text[i];
        }
    }
    return out;
}

bool isSuiteDrive(const std::string& path)
{
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// Whether `path` lies in the tree of the mount point `mountPoint`.
bool underMountPoint(const std::string& path, const std::string& mountPoint)
{
    if (mountPoint == "/")
        return true;
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The real path of the deepest existing folder on the way to `path` (absolute, no links).
std::string existingRealPath(const std::string& path)
{
    std::string probe = path;
    if (probe.empty() || probe[0] != '/')
    {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr)
            return "/";
        probe = std::string(cwd) + "/" + probe;
    }
    for (;;)
    {
        char resolved[PATH_MAX];
        if (::realpath(probe.c_str(), resolved) != nullptr)
            return resolved;
        const std::size_t slash = probe.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            return "/";
        probe.resize(slash);
    }
}

// The mount that holds `realPath`: the one with the longest matching mount point, the last
// mounted one where several share it.
const tagMount* holdingMount(const std::vector<tagMount>& mounts, const std::string& realPath)
{
    const tagMount* best = nullptr;
    for (const tagMount& mount : mounts)
        if (underMountPoint(realPath, mount.mountPoint) &&
            (best == nullptr || mount.mountPoint.size() >= best->mountPoint.size()))
            best = &mount;
    return best;
}

bool isBlockDevice(const std::string& path, dev_t* device = nullptr)
{
    struct stat st
    {
    };
    if (path.compare(0, 5, "/dev/") != 0 || ::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    if (device != nullptr)
        *device = st.st_rdev;
    return true;
}

std::string realPathOf(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

} // namespace

std::vector<tagMount> parseMountInfo(const std::string& text)
{
    std::vector<tagMount> mounts;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        const std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        const auto separator = std::find(f.begin(), f.end(), "-");
        if (f.size() < 6 || separator == f.end() || std::distance(separator, f.end()) < 3 ||
            separator - f.begin() < 6)
            continue;
        unsigned major = 0;
        unsigned minor = 0;
        char colon = 0;
        std::istringstream numbers(f[2]);
        if (!(numbers >> major >> colon >> minor) || colon != ':')
            continue;
        tagMount mount;
        mount.device = makedev(major, minor);
        mount.mountPoint = decodeOctal(f[4]);
        mount.fsType = *(separator + 1);
        mount.source = decodeOctal(*(separator + 2));
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

std::string decodeLabelName(const std::string& linkName)
{
    std::string out;
    for (std::size_t i = 0; i < linkName.size(); ++i)
    {
        if (linkName[i] == '\\' && i + 3 < linkName.size() && linkName[i + 1] == 'x' &&
            hexValue(linkName[i + 2]) >= 0 && hexValue(linkName[i + 3]) >= 0)
        {
            out += static_cast<char>(hexValue(linkName[i + 2]) * 16 + hexValue(linkName[i + 3]));
            i += 3;
        }
        else
        {
            out += linkName[i];
        }
    }
    return out;
}

CSystemDiskInfo::CSystemDiskInfo(std::string mountInfoPath, std::string byLabelDir)
    : m_mountInfoPath(std::move(mountInfoPath)), m_byLabelDir(std::move(byLabelDir))
{
}

std::vector<tagMount> CSystemDiskInfo::mounts() const
{
    std::ifstream in(m_mountInfoPath);
    return parseMountInfo(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::string CSystemDiskInfo::driveRoot(const std::string& path)
{
    if (isSuiteDrive(path))
        return path.substr(0, 2) + "\\";
    if (!path.empty() && path[0] == '\\')
        return "C:\\"; // rooted on the current drive, which is C: for this program
    if (path.empty())
        return std::string();
    const std::vector<tagMount> table = mounts();
    const tagMount* mount = holdingMount(table, existingRealPath(mapSuitePath(path)));
    return mount != nullptr ? mount->mountPoint : std::string("/");
}

bool CSystemDiskInfo::volumeLabel(const std::string& root, std::string& label)
{
    label.clear();
    const std::string folder = mapSuitePath(root);
    struct stat st
    {
    };
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0)
        return false;
    // The holding file system's device, by number or, where the number is not the device's
    // own (btrfs, for instance), by the mount table's source.
    const std::vector<tagMount> table = mounts();
    const tagMount* mount = holdingMount(table, existingRealPath(folder));
    const std::string source =
        mount != nullptr && isBlockDevice(mount->source) ? realPathOf(mount->source) : "";
    DIR* dir = ::opendir(m_byLabelDir.c_str());
    if (dir == nullptr)
        return true; // no labelled device on this machine
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string device = realPathOf(m_byLabelDir + "/" + name);
        dev_t number = 0;
        if (!isBlockDevice(device, &number))
            continue;
        if (number == st.st_dev || (!source.empty() && device == source))
        {
            label = decodeLabelName(name);
            break;
        }
    }
    ::closedir(dir);
    return true;
}

bool CSystemDiskInfo::diskSpace(const std::string& root, uint64_t& freeBytes, uint64_t& totalBytes)
{
    const std::string folder = mapSuitePath(root);
    struct statvfs vfs
    {
    };
    if (folder.empty() || ::statvfs(folder.c_str(), &vfs) != 0)
        return false;
    freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    return true;
}

std::vector<std::string> CSystemDiskInfo::logicalDrives()
{
    std::vector<std::string> drives{"/"};
    for (const tagMount& mount : mounts())
        if (isBlockDevice(mount.source) &&
            std::find(drives.begin(), drives.end(), mount.mountPoint) == drives.end())
            drives.push_back(mount.mountPoint);
    return drives;
}

IDiskInfo& systemDiskInfo()
{
    static CSystemDiskInfo info;
    return info;
}

} // namespace platform
