#include "app/AppLogger.h"
#include "app/QRX.h"
#include "platform/ExitHook.h"
#include "platform/HeadlessDisplay.h"
#include "platform/SignalHandling.h"
#include "util/SettingsDir.h"

#include <QApplication>
#include <QFileInfo>
#include <QMetaObject>

#include <ace/OS_main.h>
#include <log4cplus/configurator.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace
{
const char* const LOG_CONFIG_NAME = "log4cplus_configureQRX.ini";

// The settings folder's configuration, else the one in the working directory.
QString logConfigFile()
{
    const QString inSettings = getSettingsDir() + QLatin1Char('/') + QLatin1String(LOG_CONFIG_NAME);
    return QFileInfo::exists(inSettings) ? inSettings : QString::fromLatin1(LOG_CONFIG_NAME);
}

void configureLogging()
{
    log4cplus::initialize();
    log4cplus::PropertyConfigurator::doConfigure(LOG4CPLUS_STRING_TO_TSTRING(logConfigFile().toStdString()));
    // The immediate exits skip every destructor: the appenders are flushed and closed here.
    platform::registerFlushHook([] { log4cplus::Logger::shutdown(); });
}
} // namespace

int ace_main_i(int argc, char* argv[])
{
    configureLogging();
    LOG4CPLUS_INFO(appLogger(), "Start QRX");

    platform::chooseOffscreenWithoutDisplay();
    QApplication application(argc, argv);
    auto* window = new QRX(argc, argv);
    window->setAttribute(Qt::WA_DeleteOnClose);
    QApplication::setQuitOnLastWindowClosed(false);

    platform::installTerminationHandler(
        [window](int)
        {
            QMetaObject::invokeMethod(
                window, [window] { window->requestTerminate(); }, Qt::QueuedConnection);
        });

    const int result = QApplication::exec();
    delete window; // ends the process
    return result;
}

int ACE_TMAIN(int argc, ACE_TCHAR* argv[])
{
    return ace_main_i(argc, argv);
}
