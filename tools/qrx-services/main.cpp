// qrx-services: the suite services (alert facility, cloud connector with its folder transfer)
// driven from standard input, one command a line; see `help` and the README.

#include "CEmulatorCommands.h"
#include "CLineInput.h"
#include "CServicesDriver.h"
#include "CServicesOptions.h"

#include "db/CDBoperations.h"
#include "db/CMessages.h"
#include "db/SuiteDatabase.h"
#include "platform/SignalHandling.h"
#include "services/MessageSystem.h"
#include "util/LogConfiguration.h"

#include <QCoreApplication>

#include <log4cplus/initializer.h>

#include <unistd.h>

#include <iostream>

int main(int argc, char** argv)
{
    log4cplus::Initializer logging;
    configureLogging(ELogFallback::ConsoleOnStandardError);
    QCoreApplication app(argc, argv);
    tagServicesOptions options;
    QString message;
    if (!parseServicesOptions(app.arguments(), &options, &message))
    {
        std::cerr << message.toStdString() << std::endl;
        return message.startsWith("Usage") ? 0 : 2;
    }
    if (options.useDatabase)
        CServicesDriver::print(connectSuiteDatabase(g_dbOperations, g_messages) == 0
                                   ? "result database connected"
                                   : "error database not connected");
    else
        MessageSystem::useDatabase(nullptr, nullptr); // nothing of the database is touched or written

    int status = 0;
    {
        CServicesDriver driver(options);
        CEmulatorCommands emulators(driver.commands(), driver.connector());
        bool ended = false;
        bool serving = false;
        const auto end = [&] {
            if (ended)
                return;
            ended = true;
            if (!driver.waitIdle(10000))
                status = 1;
            app.quit();
        };
        driver.commands().add("quit", " wait for the uploads under way, then end",
                              [&](const QStringList&, const QString&) { end(); });
        driver.commands().add("serve", " keep running after the end of input, until SIGINT or SIGTERM",
                              [&](const QStringList&, const QString&) { serving = true; });
        platform::installTerminationHandler(
            [&app](int) { QMetaObject::invokeMethod(&app, "quit", Qt::QueuedConnection); });
        CLineInput input(
            STDIN_FILENO, [&](const QByteArray& line) { if (!ended) driver.runLine(QString::fromUtf8(line)); },
            [&] {
                if (!serving)
                    end();
            });
        app.exec();
        platform::removeTerminationHandler();
    }
    return status;
}
