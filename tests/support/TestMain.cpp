// The main of every test binary: the process gets a temporary folder of its own as TMPDIR and
// QRX_TEMP_DIR, so whatever a test, the program under test or a child writes to the temporary
// folder stays in it, and the folder is removed when the binary ends. Fixtures make their own
// folders inside it. The suite's drives map into it too (unless a test names a folder), so
// nothing reaches /mnt/<drive> (the survey's default grid folder is on C:).
// "--qrx-host-lock=NAME" (given by the build to tests that use the system's fixed ports) holds a
// host-wide file lock for the process's life, so test runs from other build trees wait for it.
#include <gtest/gtest.h>

#include <sys/file.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace
{

std::string makeProcessFolder(const char* program)
{
    const char* parent = std::getenv("TMPDIR");
    const std::string base = std::filesystem::path(program).filename().string();
    std::string pattern = std::string(parent && *parent ? parent : "/tmp") + "/qrx-test-" + base + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::string();
    return pattern;
}

// Takes the lock named by "--qrx-host-lock=NAME" and removes the argument; false when it cannot.
bool takeHostLock(int& argc, char** argv)
{
    static const char flag[] = "--qrx-host-lock=";
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], flag, sizeof flag - 1) != 0)
            continue;
        const std::string path = std::string("/tmp/qrx-test-lock-") + (argv[i] + sizeof flag - 1);
        std::copy(argv + i + 1, argv + argc + 1, argv + i);
        --argc;
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        return fd >= 0 && ::flock(fd, LOCK_EX) == 0; // held until the process ends
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!takeHostLock(argc, argv))
    {
        std::cerr << "cannot take the test's host-wide lock\n";
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    const std::string folder = makeProcessFolder(argv[0]);
    if (folder.empty())
    {
        std::cerr << "cannot make the test's temporary folder\n";
        return 1;
    }
    ::setenv("TMPDIR", folder.c_str(), 1);
    ::setenv("QRX_TEMP_DIR", folder.c_str(), 1);
    for (char drive = 'A'; drive <= 'Z'; ++drive)
    {
        const std::string name = std::string("QRX_DRIVE_") + drive;
        const std::string path = folder + "/drive_" + static_cast<char>(drive - 'A' + 'a');
        ::setenv(name.c_str(), path.c_str(), 0);
    }
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
