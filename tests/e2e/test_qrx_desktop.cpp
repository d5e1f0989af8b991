// The qrx binary on an X desktop (Xvfb with Qt's xcb platform) reads its options as it was
// started, as it does on the offscreen platform: Qt's platform plugins take options of their own
// ("-name" among them) out of the argument vector they are given.
#include "tests/e2e/QrxProcess.h"
#include "tests/e2e/XDesktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace qrxe2e;

// Qt's xcb platform on `display`. The X keymap library hands strndup a name the X reply does not
// end with a NUL; strndup stops at its length, AddressSanitizer's strict string checks do not.
std::vector<std::string> xcbEnvironment(const std::string& display)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display,
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":strict_string_checks=0"};
}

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
    std::optional<XDesktop> display;
    std::vector<std::string> platformEnv = {"QT_QPA_PLATFORM=" + std::string(run.platform)};
    if (run.needsDisplay)
    {
        display.emplace(false);
        ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
        platformEnv = xcbEnvironment(display->name());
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

namespace
{
using namespace qrxe2e;

// The program with a trace mask on a desktop with a system tray: its icon docks in the tray, and a
// double click on it, pressed through the X server, hides the debug window and shows it again.
// The xcb platform takes "-name" as the X resource name, so the program's windows carry the
// process name as their WM_CLASS instance.
TEST(QrxOnATrayDesktop, TheIconDocksAndADoubleClickTogglesTheDebugWindow)
{
    XDesktop desktop(true);
    ASSERT_FALSE(desktop.name().empty()) << "Xvfb with trayer did not start";
    XClient x(desktop.name());
    ASSERT_TRUE(x.connected());
    ProgramFolder folder;
    const pid_t pid = spawn(QRX_BINARY, {"-name", "QRX_TRAY", "-debug", "7", "-noconsole"},
                            runEnvironment(folder, false, xcbEnvironment(desktop.name())),
                            SpawnStreams{-1, folder.errorFile().string()});
    ASSERT_GT(pid, 0);

    unsigned long icon = 0, window = 0;
    const bool docked = qrxtest::waitFor(
        [&]
        {
            const std::vector<unsigned long> icons = x.dockedWindows("QRX_TRAY");
            for (const unsigned long top : x.topLevelWindows("QRX_TRAY"))
                if (x.viewable(top) && x.geometry(top).width >= 100)
                    window = top;
            icon = icons.empty() ? 0 : icons.front();
            return icon != 0 && window != 0 && x.geometry(icon).width > 0;
        },
        DEADLINE, std::chrono::milliseconds(50));
    ASSERT_TRUE(docked) << "no docked icon or no debug window\n" << folder.errors();
    EXPECT_TRUE(waitForLog(folder, "*F: QRX_TRAY     ")) << folder.log();
    EXPECT_EQ(folder.log().find("No system tray"), std::string::npos) << folder.log();

    const XRect place = x.geometry(icon);
    x.click(place.centreX(), place.centreY(), 1, 2);
    EXPECT_TRUE(qrxtest::waitFor([&] { return !x.viewable(window); }, DEADLINE))
        << "the double click did not hide it";
    x.click(place.centreX(), place.centreY(), 1, 2);
    EXPECT_TRUE(qrxtest::waitFor([&] { return x.viewable(window); }, DEADLINE))
        << "the double click did not show it";

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(waitForExit(pid), 0) << folder.log();
}

} // namespace
