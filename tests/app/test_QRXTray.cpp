// The main window with a trace mask on an X desktop with a system tray (Xvfb and trayer, Qt's xcb
// platform): the tray icon and its menu, the double click, the message click, closing and
// minimising to the tray. The mouse is pressed through the X server, as a user would press it.
// A window ends the process when it goes, so each exit runs in a death test's child process,
// which uses the parent's desktop.
#include "app/QRX.h"
#include "tests/app/WindowUnderTest.h"
#include "tests/e2e/XDesktop.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace
{
using namespace qrxe2e;

const char* const SHOW_TEXT = "Show Debug Window";
const char* const HIDE_TEXT = "Hide Debug Window";
// The desktop of the process that made it, handed to its death tests' children.
const char* const DESKTOP_SETTING = "QRX_TEST_TRAY_DISPLAY";
constexpr int LEFT = 1;
constexpr int RIGHT = 3;
// Longer than a double click takes, so the clicks of two steps never join into one.
constexpr int CLICK_GAP_MS = 700;

class TrayWindow : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testing::FLAGS_gtest_death_test_style = "threadsafe";
        if (const char* inherited = std::getenv(DESKTOP_SETTING))
            s_display = inherited;
        else
        {
            s_desktop = std::make_unique<XDesktop>(true);
            s_display = s_desktop->name();
            ::setenv(DESKTOP_SETTING, s_display.c_str(), 1);
        }
        if (s_display.empty())
            return;
        ::setenv("DISPLAY", s_display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        s_folder = qrxtest::makeTempFolder("qrx-tray");
        ::setenv("XDG_RUNTIME_DIR", s_folder.c_str(), 1);
        s_window = qrxtest::makeWindowUnderTest(s_folder, "QRX_TRAY");
        s_x = std::make_unique<XClient>(s_display);
    }

    // The desktop stays to the end of the process (s_desktop is a static): the window, never
    // deleted, keeps its X connection, and Qt ends a process whose X server goes away.
    static void TearDownTestSuite()
    {
        s_x.reset();
        if (!s_folder.empty())
            std::filesystem::remove_all(s_folder);
    }

    void SetUp() override
    {
        ASSERT_FALSE(s_display.empty()) << "Xvfb with trayer did not come up";
        ASSERT_TRUE(s_x->connected());
        ASSERT_NE(icon(), nullptr) << "no tray icon";
        ASSERT_TRUE(runUntil([] { return icon()->geometry().width() > 0; })) << "the icon did not dock";
        if (!s_window->isVisible())
            s_window->showHideWindow();
        ASSERT_TRUE(s_window->isVisible());
        runEvents(CLICK_GAP_MS);
    }

    static QSystemTrayIcon* icon() { return s_window->findChild<QSystemTrayIcon*>(); }
    static QAction* showHideAction() { return icon()->contextMenu()->actions().value(0); }

    static void clickIcon(int button, int count)
    {
        const QRect place = icon()->geometry();
        s_x->click(place.center().x(), place.center().y(), button, count);
    }

    static bool runUntil(const std::function<bool()>& condition, int ms = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition())
        {
            if (timer.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
    static void runEvents(int ms)
    {
        runUntil([] { return false; }, ms);
    }

    // The visible top-level widget of Qt's class `className`, or null.
    static QWidget* shownTopLevel(const char* className)
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && QString::fromLatin1(widget->metaObject()->className()) == className)
                return widget;
        return nullptr;
    }

    static std::unique_ptr<XDesktop> s_desktop;
    static std::unique_ptr<XClient> s_x;
    static std::string s_display;
    static std::string s_folder;
    static QRX* s_window;
};

std::unique_ptr<XDesktop> TrayWindow::s_desktop;
std::unique_ptr<XClient> TrayWindow::s_x;
std::string TrayWindow::s_display;
std::string TrayWindow::s_folder;
QRX* TrayWindow::s_window = nullptr;

TEST_F(TrayWindow, TheTrayHoldsTheIconWithItsToolTipAndARightClickOpensItsMenu)
{
    EXPECT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_TRUE(icon()->isVisible());
    EXPECT_FALSE(icon()->icon().isNull());
    EXPECT_EQ(icon()->toolTip(), QStringLiteral("QRX"));
    QMenu* menu = icon()->contextMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> entries = menu->actions();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_TRUE(entries[0]->text() == SHOW_TEXT || entries[0]->text() == HIDE_TEXT)
        << entries[0]->text().toStdString();
    EXPECT_EQ(entries[1]->text(), QStringLiteral("&Help"));
    EXPECT_TRUE(entries[2]->isSeparator());
    EXPECT_EQ(entries[3]->text(), QStringLiteral("&Exit"));

    clickIcon(RIGHT, 1);
    EXPECT_TRUE(runUntil([&] { return menu->isVisible(); }));
    menu->hide();
    EXPECT_TRUE(s_window->isVisible()) << "the menu leaves the window as it is";
}

TEST_F(TrayWindow, ADoubleClickOnTheIconTogglesTheWindowAndASingleClickDoesNot)
{
    clickIcon(LEFT, 1);
    runEvents(CLICK_GAP_MS);
    EXPECT_TRUE(s_window->isVisible()) << "a single click changed the window";

    clickIcon(LEFT, 2);
    ASSERT_TRUE(runUntil([] { return !s_window->isVisible(); }))
        << "the double click did not hide the window";
    EXPECT_EQ(showHideAction()->text(), SHOW_TEXT);
    runEvents(CLICK_GAP_MS);
    clickIcon(LEFT, 2);
    ASSERT_TRUE(runUntil([] { return s_window->isVisible(); })) << "the double click did not show the window";
    EXPECT_EQ(showHideAction()->text(), HIDE_TEXT);
}

TEST_F(TrayWindow, AClickOnTheTrayMessageShowsTheWindow)
{
    s_window->showHideWindow();
    ASSERT_FALSE(s_window->isVisible());
    icon()->showMessage(QStringLiteral("QRX"), QStringLiteral("Logging"), QSystemTrayIcon::Information,
                        10000);
    QWidget* balloon = nullptr;
    ASSERT_TRUE(runUntil([&] { return (balloon = shownTopLevel("QBalloonTip")) != nullptr; }));
    runEvents(100); // mapped before it is clicked
    const QRect place = balloon->frameGeometry();
    s_x->click(place.center().x(), place.center().y(), LEFT);
    EXPECT_TRUE(runUntil([] { return s_window->isVisible(); }));
}

TEST_F(TrayWindow, ClosingHidesTheWindowToTheTray)
{
    QPointer<QRX> window(s_window);
    EXPECT_FALSE(s_window->close()) << "the close was taken";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(s_window->isVisible());
    EXPECT_EQ(showHideAction()->text(), SHOW_TEXT);
    EXPECT_TRUE(icon()->isVisible());
}

// The desktop minimises the window (there is no window manager here to do it when asked).
TEST_F(TrayWindow, MinimisingHidesTheWindowToTheTrayAndShowingBringsItBackNormal)
{
    s_x->markIconic(s_window->winId());
    ASSERT_TRUE(runUntil([] { return !s_window->isVisible(); }))
        << "minimised, the window stayed on the desktop";
    EXPECT_EQ(showHideAction()->text(), SHOW_TEXT);

    showHideAction()->trigger();
    EXPECT_TRUE(s_window->isVisible());
    EXPECT_FALSE(s_window->isMinimized());
    EXPECT_EQ(showHideAction()->text(), HIDE_TEXT);
}

// With the icon hidden there is no tray to go to: the close is taken, and the window's deletion
// ends the process.
TEST_F(TrayWindow, WithTheIconHiddenClosingEndsTheProcessWithStatusZero)
{
    EXPECT_EXIT(
        {
            icon()->hide();
            s_window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            std::exit(3); // the close was not taken
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(TrayWindow, ExitInTheTrayMenuEndsTheProcessWithStatusZero)
{
    EXPECT_EXIT(
        {
            QMenu* menu = icon()->contextMenu();
            clickIcon(RIGHT, 1);
            if (!runUntil([&] { return menu->isVisible(); }))
                std::exit(4);
            runEvents(100); // mapped before it is clicked
            const QPoint exitEntry =
                menu->mapToGlobal(menu->actionGeometry(menu->actions().value(3)).center());
            s_x->click(exitEntry.x(), exitEntry.y(), LEFT);
            runEvents(5000);
            std::exit(3); // the click did not end the process
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
