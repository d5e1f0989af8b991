#pragma once

#include "app/CQrxOptions.h"

#include <QMainWindow>
#include <QSystemTrayIcon>

class CDebugConsole;
class CWatchDogInterface;
class QAction;
class QMenu;

// The program's only window and the owner of its start-up: reads the options, opens the debug
// console and the tray icon when a trace mask is given, starts the watchdog client, connects to
// the suite database and starts the controller. Its slots and its destructor are the ways the
// process ends; each ends it at once with code 0, after the flush hook.
class QRX : public QMainWindow
{
    Q_OBJECT

public:
    QRX(int argc, char** argv, QWidget* parent = nullptr);
    ~QRX() override;

    // SIGINT/SIGTERM, on the signal watcher thread. Once a window's controller has started: the
    // controller's orderly terminate path (the suite's terminate command). Before: nothing needs
    // closing yet, the process ends at once with status 0.
    static void onTerminateSignal(int signo);

public slots:
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void trayIconMessageclicked();
    void showHideWindow();
    void showHelp();
    void doQuit();
    void terminateQRX();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    // Start-up steps, in the order the constructor runs them.
    void createTraceLogger();
    void createDebugWindow();
    void createActions();
    void createTrayMenu();
    void createTrayIcon();
    void startWatchdog(int argc, char** argv);
    void connectDatabase();
    void traceDatabaseInfo();
    void createController();
    void startController();

    void traceStartup(const char* text);
    bool trayVisible() const;

    QSystemTrayIcon* m_pTrayIcon = nullptr;
    QMenu* m_pTrayMenu = nullptr;
    QAction* m_pShowHideAction = nullptr;
    QAction* m_pExitAction = nullptr;
    QAction* m_pHelpAction = nullptr;
    CDebugConsole* m_pConsole = nullptr;
    bool m_bQuitting = false;
    CWatchDogInterface* m_pWatchDog = nullptr;
    CQrxOptions m_options;
};
