#include "app/QRX.h"

#include "app/AppLogger.h"
#include "app/CDebugConsole.h"
#include "app/CWatchDogInterface.h"
#include "app/Q_DebugStream.h"
#include "controller/CVXControl.h"
#include "db/CDBoperations.h"
#include "db/CMessages.h"
#include "db/SuiteDatabase.h"
#include "platform/ExitHook.h"
#include "platform/PlatformPaths.h"

#include "LogTrace/LogTrace.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <log4cplus/loggingmacros.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

namespace
{
const char* const SHOW_TEXT = "Show Debug Window";
const char* const HIDE_TEXT = "Hide Debug Window";
const char* const ICON_SHOW = ":/images/arrow-up-3.png";
const char* const ICON_HIDE = ":/images/arrow-down-3.png";
const char* const ICON_HELP = ":/images/help-3.png";
const char* const ICON_EXIT = ":/images/dialog-cancel-7.png";
const char* const ICON_TRAY = ":/images/neat_control.png";
constexpr int TRACE_BUFFER_SIZE = 1000000;
constexpr int WINDOW_PERCENT = 40;

// The trace logger of the process; null without a trace mask.
LogTrace* g_pLogTrace = nullptr;
// The controller, created by the window's start-up and deleted by its destructor.
CVXControl* g_pController = nullptr;
// The window whose controller has started; read by the signal watcher thread.
std::atomic<QRX*> g_pTerminateTarget{nullptr};
// Held while the watcher hands a terminate to the controller, and while the controller goes.
std::mutex g_terminateMutex;

// Time the main thread gets to end the process once the terminate job is done; a main thread
// held up (a busy debug console queues a text per trace line) must not keep the process alive.
constexpr auto MAIN_THREAD_GRACE = std::chrono::seconds(1);

// A call run by the window's event handler; posted at high priority, it goes ahead of the
// events already queued for the main thread.
class CCallEvent : public QEvent
{
public:
    explicit CCallEvent(std::function<void()> call) : QEvent(type()), m_call(std::move(call)) {}
    static QEvent::Type type()
    {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    void run() const { m_call(); }

private:
    std::function<void()> m_call;
};

// The watchdog restarts the program from this text, so it needs the full path: a Windows path
// holds a drive (':'), a POSIX one starts with '/'; otherwise the program's folder goes in front.
QString watchdogCommandLine(int argc, char** argv)
{
    const QString joined = CWatchDogInterface::joinArguments(argc, argv);
    if (joined.contains(QLatin1Char(':')) || joined.startsWith(QLatin1Char('/')))
        return joined;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + joined;
}
} // namespace

QRX::QRX(int argc, char** argv, QWidget* parent) : QMainWindow(parent)
{
    if (!m_options.read(argc, argv, std::cin))
        return; // idle until the suite ends the process
    if (m_options.debugMask() != 0)
    {
        createTraceLogger();
        createDebugWindow();
        createActions();
        createTrayMenu();
        createTrayIcon();
        show();
    }
    startWatchdog(argc, argv);
    qDebug("%s", "QRX running, Connecting to Database and Starting FSM Framework...\n");
    connectDatabase();
    traceDatabaseInfo();
    createController();
    startController();
}

QRX::~QRX()
{
    {
        std::lock_guard<std::mutex> lock(g_terminateMutex);
        g_pTerminateTarget.store(nullptr);
    }
    delete g_pController;
    g_pController = nullptr;
    if (g_pLogTrace != nullptr)
    {
        g_pLogTrace->Close(1);
        delete g_pLogTrace;
        g_pLogTrace = nullptr;
    }
    platform::exitImmediately(0);
}

void QRX::createTraceLogger()
{
    g_pLogTrace = new LogTrace(m_options.logFile().c_str(), TRACE_BUFFER_SIZE);
    g_pLogTrace->Open();
    g_pLogTrace->EnableConsole(!m_options.noConsole());
}

void QRX::createDebugWindow()
{
    m_pConsole = new CDebugConsole(this);
    setCentralWidget(m_pConsole);
    qInstallMessageHandler(Q_DebugStream::myQDebugMessageHandler);
    QFile::remove(QString::fromStdString(platform::tempPath("QRX_Debug.log")));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
    {
        const QRect desktop = screen->geometry();
        resize(desktop.width() * WINDOW_PERCENT / 100, desktop.height() * WINDOW_PERCENT / 100);
    }
}

void QRX::createActions()
{
    m_pShowHideAction = new QAction(QIcon(ICON_SHOW), QString::fromLatin1(SHOW_TEXT), this);
    connect(m_pShowHideAction, &QAction::triggered, this, &QRX::showHideWindow);
    m_pHelpAction = new QAction(QIcon(ICON_HELP), tr("&Help"), this);
    connect(m_pHelpAction, &QAction::triggered, this, &QRX::showHelp);
    m_pExitAction = new QAction(QIcon(ICON_EXIT), tr("&Exit"), this);
    connect(m_pExitAction, &QAction::triggered, this, &QRX::doQuit);
}

void QRX::createTrayMenu()
{
    m_pTrayMenu = new QMenu(this);
    m_pTrayMenu->addAction(m_pShowHideAction);
    m_pTrayMenu->addAction(m_pHelpAction);
    m_pTrayMenu->addSeparator();
    m_pTrayMenu->addAction(m_pExitAction);
}

void QRX::createTrayIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
    {
        traceStartup("No system tray: the debug window has no tray icon.\n");
        return;
    }
    m_pTrayIcon = new QSystemTrayIcon(QIcon(ICON_TRAY), this);
    m_pTrayIcon->setContextMenu(m_pTrayMenu);
    m_pTrayIcon->setToolTip(tr("QRX"));
    connect(m_pTrayIcon, &QSystemTrayIcon::activated, this, &QRX::trayIconActivated);
    connect(m_pTrayIcon, &QSystemTrayIcon::messageClicked, this, &QRX::trayIconMessageclicked);
    m_pTrayIcon->setVisible(true);
}

void QRX::startWatchdog(int argc, char** argv)
{
    m_pWatchDog = new CWatchDogInterface(this);
    m_pWatchDog->initWatchdog(QStringLiteral("QRX"));
    m_pWatchDog->setWatchdogAddress(QStringLiteral("234.234.1.1"));
    m_pWatchDog->setWatchdogPort(CWatchDogInterface::DEFAULT_PORT);
    m_pWatchDog->setWatchdogCommandLine(watchdogCommandLine(argc, argv));
    m_pWatchDog->setWatchdogFlag(0);
    m_pWatchDog->scheduleJoin();
}

// Binds g_messages to g_dbOperations, connects to the suite database, initialises the poster.
void QRX::connectDatabase()
{
    if (connectSuiteDatabase(g_dbOperations, g_messages) != 0)
        traceStartup("Suite database not connected: the process runs without its configuration.\n");
}

// The database version and process text, and the command line, to the trace.
void QRX::traceDatabaseInfo()
{
    int version = 0;
    char* process = nullptr;
    g_dbOperations.readVersion(&version, &process);
    if (g_pLogTrace != nullptr)
    {
        g_pLogTrace->Append("DATABASE INFO: ver. %i, proc. %s\n", version, process ? process : "");
        g_pLogTrace->Append("argv = [%s]\n", m_options.commandLine().c_str());
    }
    delete[] process;
}

// The terminate signal is emitted on the dispatcher thread; terminateQRX runs on this one, ahead
// of what else waits here, and the dispatcher ends the process itself should this thread not.
void QRX::createController()
{
    g_pController = new CVXControl(m_options.processName().c_str(), CVXControl::NEW_IDLE, g_pLogTrace,
                                   m_options.debugMask());
    connect(
        g_pController, &CVXControl::terminate, this,
        [this]
        {
            QCoreApplication::postEvent(this, new CCallEvent([this] { terminateQRX(); }), Qt::HighEventPriority);
            std::this_thread::sleep_for(MAIN_THREAD_GRACE);
            platform::exitImmediately(0);
        },
        Qt::DirectConnection);
}

void QRX::customEvent(QEvent* event)
{
    if (event->type() == CCallEvent::type())
        static_cast<CCallEvent*>(event)->run();
}

// startFsm(1): runs the controller's InitJob on this thread, then starts the machine's threads.
// A terminate signal during the start-up ends the process at once: InitJob is still building
// what the orderly path uses.
void QRX::startController()
{
    g_pController->startFsm(1);
    g_pTerminateTarget.store(this);
}

void QRX::traceStartup(const char* text)
{
    LOG4CPLUS_INFO(appLogger(), text);
    if (g_pLogTrace != nullptr)
        g_pLogTrace->Append("%s", text);
}

// Straight to the controller, not through the main thread's queue, which may be long.
void QRX::onTerminateSignal(int)
{
    std::lock_guard<std::mutex> lock(g_terminateMutex);
    if (g_pTerminateTarget.load() == nullptr)
        platform::exitImmediately(0);
    g_pController->requestTerminate();
}

bool QRX::trayVisible() const
{
    return m_pTrayIcon != nullptr && m_pTrayIcon->isVisible();
}

void QRX::showHideWindow()
{
    if (isVisible())
    {
        hide();
        if (m_pShowHideAction != nullptr)
        {
            m_pShowHideAction->setIcon(QIcon(ICON_SHOW));
            m_pShowHideAction->setText(QString::fromLatin1(SHOW_TEXT));
        }
        return;
    }
    show();
    if (m_pShowHideAction != nullptr)
    {
        m_pShowHideAction->setIcon(QIcon(ICON_HIDE));
        m_pShowHideAction->setText(QString::fromLatin1(HIDE_TEXT));
    }
    if (isMinimized())
        showNormal();
}

void QRX::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        showHideWindow();
}

void QRX::trayIconMessageclicked()
{
    show();
}

void QRX::showHelp()
{
    qDebug("%s", CQrxOptions::helpBlock().c_str());
}

void QRX::doQuit()
{
    if (m_pTrayIcon != nullptr)
        m_pTrayIcon->hide();
    m_bQuitting = true;
    platform::exitImmediately(0);
}

void QRX::terminateQRX()
{
    qDebug("%s", "\nCCU: Cleaning up after termination by OP system.\n");
    delete m_pWatchDog; // sends the leave text
    m_pWatchDog = nullptr;
    doQuit();
}

void QRX::closeEvent(QCloseEvent* event)
{
    if (m_bQuitting || m_pTrayIcon == nullptr)
    {
        event->accept();
        return;
    }
    if (trayVisible())
    {
        showHideWindow();
        event->ignore();
        return;
    }
    event->accept();
}

void QRX::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Minimising hides the window to the tray; without a tray it stays minimised, within reach.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayVisible())
    {
        show();
        showHideWindow();
    }
}
