#include "app/AppLogger.h"
#include "app/QRX.h"
#include "platform/ExitHook.h"
#include "platform/HeadlessDisplay.h"
#include "platform/SignalHandling.h"
#include "platform/ThreadName.h"
#include "util/LogConfiguration.h"

#include <QApplication>

#include <ace/OS_main.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <vector>

namespace
{
void setUpLogging()
{
    log4cplus::initialize();
    configureLogging(ELogFallback::ConfigFileOnly);
    // The immediate exits skip every destructor: the appenders are flushed and closed here.
    platform::registerFlushHook([] { log4cplus::Logger::shutdown(); });
}
} // namespace

int ace_main_i(int argc, char* argv[])
{
    // log4cplus's thread pool, started before main; every later thread names itself.
    platform::nameOtherThreads("log4cplus-pool");
    // First, so that a terminate at any point of the start-up ends the process with status 0.
    platform::installTerminationHandler(QRX::onTerminateSignal);
    setUpLogging();
    LOG4CPLUS_INFO(appLogger(), "Start QRX");

    platform::chooseOffscreenWithoutDisplay();
    // Qt's platform plugins take options of their own out of the vector they get (xcb: "-name",
    // "-display"), so Qt gets a copy; the options are read from the command line as started.
    int qtArgc = argc;
    std::vector<char*> qtArgv(argv, argv + argc);
    qtArgv.push_back(nullptr);
    QApplication application(qtArgc, qtArgv.data());
    auto* window = new QRX(argc, argv);
    window->setAttribute(Qt::WA_DeleteOnClose);
    QApplication::setQuitOnLastWindowClosed(false);

    const int result = QApplication::exec();
    delete window; // ends the process
    return result;
}

int ACE_TMAIN(int argc, ACE_TCHAR* argv[])
{
    return ace_main_i(argc, argv);
}
