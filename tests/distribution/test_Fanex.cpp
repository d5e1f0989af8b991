// The Fanex stand-in: records its arguments and runs until it is ended.

#include "tests/support/TestFiles.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace
{

using qrxtest::readFile;

class FanexTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path() / ("qrx_fanex_" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directory(m_folder);
    }
    void TearDown() override
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::filesystem::remove_all(m_folder);
    }

    // Starts Fanex with the arguments; stdout goes to the file `out`.
    void spawn(const std::vector<std::string>& args, const std::string& out)
    {
        std::vector<char*> argv{const_cast<char*>(QRX_FANEX_PATH)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        ASSERT_EQ(::posix_spawn(&m_pid, QRX_FANEX_PATH, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // Waits until the file holds `expected`; returns what it holds then.
    static std::string waitForContent(const std::string& path, const std::string& expected)
    {
        std::string content;
        qrxtest::waitFor([&] { return (content = readFile(path)) == expected; });
        return content;
    }

    bool running() const { return ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

    std::filesystem::path m_folder;
    pid_t m_pid = -1;
};

const std::vector<std::string> kArguments{"-model",      "2043",       "-serial", "40",       "-mcastIP",
                                          "239.10.10.1", "-mcastport", "6020",    "-cmdport", "54996",
                                          "-puip",       "10.0.0.5",   "-multi"};
const std::string kRecord = "-model\n2043\n-serial\n40\n-mcastIP\n239.10.10.1\n-mcastport\n6020\n-"
                            "cmdport\n54996\n-puip\n10.0.0.5\n-multi\n";

TEST_F(FanexTest, RecordsItsArgumentsToTheFileAndRunsUntilTerminated)
{
    const std::string record = (m_folder / "fanex.args").string();
    ::setenv("FANEX_RECORD", record.c_str(), 1);
    spawn(kArguments, (m_folder / "stdout").string());
    ::unsetenv("FANEX_RECORD");
    ASSERT_EQ(waitForContent(record, kRecord), kRecord);
    EXPECT_EQ(readFile((m_folder / "stdout").string()), "");
    EXPECT_TRUE(running());

    ASSERT_EQ(::kill(m_pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(m_pid, &status, 0), m_pid);
    m_pid = -1;
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST_F(FanexTest, ARestartReplacesTheRecordWithoutTheRecordFileEverHalfWritten)
{
    const std::string record = (m_folder / "fanex.args").string();
    {
        std::ofstream(record) << "an earlier run\nwith more lines than this one has arguments\n";
    }
    ::setenv("FANEX_RECORD", record.c_str(), 1);
    spawn({"-model", "7"}, (m_folder / "stdout").string());
    ::unsetenv("FANEX_RECORD");
    EXPECT_EQ(waitForContent(record, "-model\n7\n"), "-model\n7\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 2) << "no partial file left";
}

TEST_F(FanexTest, WithoutARecordFileTheArgumentsGoToStandardOutput)
{
    ::unsetenv("FANEX_RECORD");
    const std::string out = (m_folder / "stdout").string();
    spawn(kArguments, out);
    EXPECT_EQ(waitForContent(out, kRecord), kRecord);
    EXPECT_TRUE(running());
}

} // namespace
