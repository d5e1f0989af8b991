// The qrx binary on an X desktop (Xvfb with Qt's xcb platform) reads its options as it was
// started, as it does on the offscreen platform: Qt's platform plugins take options of their own
// ("-name" among them) out of the argument vector they are given.
#include "tests/e2e/QrxProcess.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace qrxe2e;

const char* const XVFB = "/usr/bin/Xvfb";

// An X server of its own on a display number it picks itself (-displayfd); stopped at the end.
class XvfbDisplay
{
public:
    XvfbDisplay()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        m_pid = spawn(XVFB, {"-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                      environmentWith({}), SpawnStreams{-1, m_log});
        close(fds[1]);
        m_display = readDisplay(fds[0]);
        close(fds[0]);
    }
    ~XvfbDisplay()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitForExit(m_pid);
        }
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":<n>", or empty when the server did not come up.
    const std::string& name() const { return m_display; }

private:
    // Xvfb writes the display number and a line end once it accepts connections.
    static std::string readDisplay(int fd)
    {
        std::string number;
        for (;;)
        {
            pollfd p = {fd, POLLIN, 0};
            char c = 0;
            if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(DEADLINE).count())) != 1 || read(fd, &c, 1) != 1)
                return std::string();
            if (c == '\n')
                return number.empty() ? std::string() : ":" + number;
            number += c;
        }
    }

    pid_t m_pid = -1;
    std::string m_display;
    std::string m_log = "/dev/null";
};

struct PlatformRun
{
    const char* platform;
    bool needsDisplay;
};

void PrintTo(const PlatformRun& run, std::ostream* out)
{
    *out << run.platform;
}

class QrxOnPlatform : public testing::TestWithParam<PlatformRun>
{
};

// The texts that carry the options: the option echo on standard error, the trace lines' machine
// name, the controller's start-up line, the traced command line and the watchdog's join text.
TEST_P(QrxOnPlatform, OptionsReachTheProgramAsStarted)
{
    const PlatformRun& run = GetParam();
    std::optional<XvfbDisplay> display;
    std::vector<std::string> platformEnv = {"QT_QPA_PLATFORM=" + std::string(run.platform)};
    if (run.needsDisplay)
    {
        display.emplace();
        ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
        platformEnv.push_back("DISPLAY=" + display->name());
        // The X keymap library hands strndup a name the X reply does not end with a NUL;
        // strndup stops at its length, AddressSanitizer's strict string checks do not.
        const char* asan = std::getenv("ASAN_OPTIONS");
        platformEnv.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":strict_string_checks=0");
    }
    WatchdogService watchdog;
    ASSERT_TRUE(watchdog.bound()) << "port " << WATCHDOG_PORT << " is taken";
    ProgramFolder folder;
    const std::vector<std::string> env = runEnvironment(folder, false, platformEnv);

    const std::vector<std::string> options = {"-name", "QRX_DESK", "-debug", "7", "-noconsole"};
    const pid_t pid = spawn(QRX_BINARY, options, env, SpawnStreams{-1, folder.errorFile().string()});
    ASSERT_GT(pid, 0);

    const std::string join = watchdog.receiveJoin(QRX_BINARY);
    const std::string id = WatchdogService::idOf(join);
    ASSERT_FALSE(id.empty()) << join << folder.errors();
    EXPECT_EQ(join, "$VLWDG,1," + id + ",20,QRX," + QRX_BINARY + "~-name~QRX_DESK~-debug~7~-noconsole,0,Running*aa\n");
    EXPECT_TRUE(waitForLog(folder, "STARTUP LOG FOR QRX_DESK\n")) << folder.log();
    EXPECT_TRUE(waitForLog(folder, "argv = [" + std::string(QRX_BINARY) + " -name QRX_DESK -debug 7 -noconsole ]"))
        << folder.log();
    EXPECT_TRUE(waitForLog(folder, "*F: QRX_DESK     ")) << folder.log();
    EXPECT_EQ(folder.log().find("QRX_GENERIC"), std::string::npos) << folder.log();
    const std::string errors = folder.errors();
    EXPECT_NE(errors.find("- Process Name              : QRX_DESK\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("- Debug                     : 0x7\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("- noconsole                 : 1\n"), std::string::npos) << errors;

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(waitForExit(pid), 0) << folder.log();
    EXPECT_EQ(watchdog.receiveLeave(id), "$VLWDG,2," + id + "\n");
}

INSTANTIATE_TEST_SUITE_P(Platforms, QrxOnPlatform,
                         testing::Values(PlatformRun{"xcb", true}, PlatformRun{"offscreen", false}),
                         [](const testing::TestParamInfo<PlatformRun>& info) { return std::string(info.param.platform); });

} // namespace
