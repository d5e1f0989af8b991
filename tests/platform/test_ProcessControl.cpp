#include "platform/ProcessControl.h"

#include "tests/support/TestFiles.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

using qrxtest::readFile;
using qrxtest::waitFor;

// A scratch folder holding a small probe program that records what the child sees.
class ProcessControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("qrx_proc_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void writeProbe(const std::string& body)
    {
        const fs::path probe = m_dir / "probe";
        std::ofstream(probe) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(probe, fs::perms::owner_all);
    }

    bool waitForFile(const std::string& name)
    {
        return waitFor([&] { return fs::exists(m_dir / name) && !readFile(m_dir / name).empty(); });
    }

    fs::path m_dir;
};

TEST_F(ProcessControl, RefusesIdsThatAreNotOurChildren)
{
    for (int pid : {0, -1, -12345, static_cast<int>(::getpid()), static_cast<int>(::getppid()), 999999999})
        EXPECT_EQ(platform::killProcess(pid), 0) << pid;
}

TEST_F(ProcessControl, KillsARunningChildAndReapsIt)
{
    const int pid = platform::launchProcess({"/bin/sleep", "60"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(platform::isRunningChild(pid));

    EXPECT_NE(platform::killProcess(pid), 0);
    EXPECT_TRUE(waitFor([&] { return !platform::isRunningChild(pid); }));
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "child left as a zombie";
    EXPECT_EQ(platform::killProcess(pid), 0) << "an ended child is no longer ours";
}

TEST_F(ProcessControl, ReapsAChildThatEndsByItself)
{
    const int pid = platform::launchProcess({"/bin/true"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitFor([&] { return !platform::isRunningChild(pid); }));
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

TEST_F(ProcessControl, RunsInTheGivenFolderWithoutChangingOurs)
{
    writeProbe("pwd > cwd.txt");
    const fs::path before = fs::current_path();
    const int pid = platform::launchProcess({"./probe"}, m_dir.string());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForFile("cwd.txt"));
    EXPECT_EQ(readFile(m_dir / "cwd.txt"), fs::canonical(m_dir).string() + "\n");
    EXPECT_EQ(fs::current_path(), before);
}

TEST_F(ProcessControl, PassesArgumentsWithoutAShell)
{
    writeProbe("printf '%s|' \"$@\" > args.txt");
    const std::string tricky = "a b; rm -rf x $(id) `id` > y";
    const int pid = platform::launchProcess({"./probe", tricky, ""}, m_dir.string());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForFile("args.txt"));
    EXPECT_EQ(readFile(m_dir / "args.txt"), tricky + "||");
    EXPECT_FALSE(fs::exists(m_dir / "y"));
}

TEST_F(ProcessControl, ChildInheritsNoDescriptorsBeyondTheStandardOnes)
{
    const int plain = ::open("/dev/null", O_RDONLY); // no O_CLOEXEC
    ASSERT_GE(plain, 0);
    const int high = ::fcntl(plain, F_DUPFD, 200);
    ::close(plain);
    ASSERT_GE(high, 200);
    writeProbe("if [ -e /proc/$$/fd/" + std::to_string(high) +
               " ]; then echo leaked; else echo clean; fi > fd.txt");

    const int pid = platform::launchProcess({"./probe"}, m_dir.string());
    ::close(high);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForFile("fd.txt"));
    EXPECT_EQ(readFile(m_dir / "fd.txt"), "clean\n");
}

TEST_F(ProcessControl, ReportsWhatCannotBeStarted)
{
    EXPECT_EQ(platform::launchProcess({}), -1);
    EXPECT_EQ(platform::launchProcess({""}), -1);
    EXPECT_EQ(platform::launchProcess({"./no-such-program"}, m_dir.string()), -1);
    EXPECT_EQ(platform::launchProcess({"/bin/true"}, (m_dir / "missing").string()), -1);
}

} // namespace
