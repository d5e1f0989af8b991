// The main window with a trace mask on a platform without a system tray (offscreen): show/hide,
// minimise and close, and its two immediate exits, "&Exit" without the watchdog's leave text and
// the terminate path with it. A window ends the process when it goes, so each exit runs in a
// death test's child process.
#include "app/QRX.h"
#include "tests/app/WindowUnderTest.h"
#include "tests/e2e/QrxProcess.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>
#include <string>

namespace
{
using namespace qrxe2e;

const char* const SHOW_TEXT = "Show Debug Window";
const char* const HIDE_TEXT = "Hide Debug Window";

// The process's window: a settings folder of its own, no suite database, a trace mask.
class MainWindow : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testing::FLAGS_gtest_death_test_style = "threadsafe";
        s_folder = qrxtest::makeTempFolder("qrx-window");
        s_window = qrxtest::makeWindowUnderTest(s_folder, "QRX_WIN");
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }

    static QAction* action(const QString& text)
    {
        for (QAction* a : s_window->findChildren<QAction*>())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    // Runs the event loop for `ms` milliseconds.
    static void runEvents(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    static std::string s_folder;
    static QRX* s_window;
};

std::string MainWindow::s_folder;
QRX* MainWindow::s_window = nullptr;

TEST_F(MainWindow, TheShowHideActionTogglesTheWindowAndItsOwnText)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    ASSERT_TRUE(s_window->isVisible()) << "a trace mask shows the window";
    QAction* toggle = action(SHOW_TEXT);
    ASSERT_NE(toggle, nullptr);

    toggle->trigger();
    EXPECT_FALSE(s_window->isVisible());
    EXPECT_EQ(toggle->text(), SHOW_TEXT);
    toggle->trigger();
    EXPECT_TRUE(s_window->isVisible());
    EXPECT_EQ(toggle->text(), HIDE_TEXT);
}

TEST_F(MainWindow, WithoutATrayMinimisingLeavesTheWindowMinimisedAndWithinReach)
{
    s_window->showNormal();
    s_window->showMinimized();
    runEvents(50);
    EXPECT_TRUE(s_window->isMinimized());
    EXPECT_TRUE(s_window->isVisible()) << "no tray to hide it to";
}

TEST_F(MainWindow, WithoutATrayClosingTheWindowEndsTheProcessWithStatusZero)
{
    EXPECT_EXIT(
        {
            s_window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            std::exit(3); // the close was not taken
        },
        testing::ExitedWithCode(0), "");
}

// The join text (sent half a second after start) gives the child's id.
std::string childId(WatchdogService& watchdog)
{
    return WatchdogService::idOf(watchdog.receive(
        [](const std::string& text)
        { return text.rfind("$VLWDG,1,", 0) == 0 && text.find("/qrx~-name~QRX_WIN~-debug~1~-noconsole,") != std::string::npos; }));
}

// A death test's child runs the test body again up to its statement; only the parent listens.
bool inDeathTestChild()
{
    return !GTEST_FLAG_GET(internal_run_death_test).empty();
}

TEST_F(MainWindow, ExitEndsAtOnceWithoutALeaveTextTerminateSendsIt)
{
    std::optional<WatchdogService> listener;
    if (!inDeathTestChild())
    {
        listener.emplace();
        ASSERT_TRUE(listener->bound()) << "port " << WATCHDOG_PORT << " is taken";
    }
    struct Exit
    {
        const char* how;
        bool leaves;
    };
    for (const Exit exit : {Exit{"&Exit", false}, Exit{"terminate", true}})
    {
        const std::string how = exit.how;
        EXPECT_EXIT(
            {
                runEvents(700);
                if (how == "&Exit")
                    action(QStringLiteral("&Exit"))->trigger();
                else
                    s_window->terminateQRX();
                std::exit(3);
            },
            testing::ExitedWithCode(0), "")
            << how;
        if (!listener)
            continue;
        const std::string id = childId(*listener);
        ASSERT_FALSE(id.empty()) << how;
        const std::string leave = listener->receive([&](const std::string& text) { return text == "$VLWDG,2," + id + "\n"; },
                                                   std::chrono::seconds(2));
        EXPECT_EQ(!leave.empty(), exit.leaves) << how;
    }
}

} // namespace
