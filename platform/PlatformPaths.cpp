#include "platform/PlatformPaths.h"

#include <cctype>
#include <cstdlib>
#include <fcntl.h>

namespace platform
{
namespace
{

std::string envOr(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return (value && *value) ? std::string(value) : std::string(fallback);
}

bool startsWithDrive(const std::string& path)
{
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::string driveFolder(char letter)
{
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    std::string folder =
        envOr((std::string("QRX_DRIVE_") + upper).c_str(), (std::string("/mnt/") + lower).c_str());
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace

std::string settingsDir()
{
    const char* root = std::getenv("ProgramData");
    return std::string(root ? root : "") + "/Norvane/orv/";
}

std::string tempDir()
{
    return envOr("QRX_TEMP_DIR", "/tmp");
}

std::string tempPath(const std::string& fileName)
{
    std::string dir = tempDir();
    if (dir.back() != '/')
        dir += '/';
    return dir + fileName;
}

std::string mapSuitePath(const std::string& suitePath)
{
    std::string path = suitePath;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    // A Windows path rooted without a drive is on the current drive, C: for this program.
    if (!suitePath.empty() && suitePath.front() == '\\')
        return driveFolder('C') + path;
    if (!startsWithDrive(path))
        return path;

    std::string rest = path.substr(2);
    std::string folder = driveFolder(path[0]);
    if (rest.empty())
        return folder;
    if (rest.front() != '/' && folder.back() != '/')
        folder += '/';
    else if (rest.front() == '/' && folder.back() == '/')
        rest.erase(0, 1);
    return folder + rest;
}

int openNoFollow(const std::string& path, int flags, mode_t mode)
{
    return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

} // namespace platform
