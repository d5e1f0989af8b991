#pragma once
// The Qt application object of a test binary, and a wait that keeps the test thread's event
// loop turning (for objects that live on it).

#include "tests/support/WaitFor.h"

#include <QCoreApplication>

namespace qrxtest
{

inline void ensureQtApp()
{
    static int argc = 1;
    static char name[] = "qrx-test";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: Qt's own exit handlers still reach it.
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

template <class Condition> bool pumpUntil(Condition condition)
{
    return waitFor(
        [&]
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return condition();
        });
}

} // namespace qrxtest
