#pragma once
// The main window as the program makes it, in a test process: the trace mask 1 without console
// echo, a settings folder of the test's own and no suite database.

#include "app/QRX.h"

#include <QApplication>

#include <cstdlib>
#include <string>

namespace qrxtest
{

// Makes the process's application object and its window `processName` on the Qt platform the
// environment names. Both live to the end of the process: the window's destructor ends it.
inline QRX* makeWindowUnderTest(const std::string& settingsFolder, const char* processName)
{
    ::setenv("ProgramData", settingsFolder.c_str(), 1);
    ::setenv("ODBCINI", (settingsFolder + "/odbc.ini").c_str(), 1);
    ::setenv("ODBCSYSINI", settingsFolder.c_str(), 1);
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
    static std::string options[] = {"qrx", "-name", processName, "-debug", "1", "-noconsole"};
    static char* optionArgv[] = {options[0].data(),
                                 options[1].data(),
                                 options[2].data(),
                                 options[3].data(),
                                 options[4].data(),
                                 options[5].data(),
                                 nullptr};
    QRX* window = new QRX(6, optionArgv);
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}

} // namespace qrxtest
