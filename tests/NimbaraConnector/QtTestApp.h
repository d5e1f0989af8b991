#pragma once
// The Qt side of the service tests: one application object for the process, and waits that
// keep its event loop turning.

#include "tests/support/WaitFor.h"

#include <QCoreApplication>
#include <QString>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace qrxtest
{

// Created on first use and kept for the process, so the cases run alike alone or together.
inline QCoreApplication& qtApp()
{
    static int argc = 1;
    static char name[] = "qrx-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

// Runs Qt events until `condition` holds (true) or the deadline passes (false).
template <class Condition>
bool spinUntil(Condition condition, std::chrono::steady_clock::duration deadline = std::chrono::seconds(30))
{
    return waitFor(
        [&]
        {
            QCoreApplication::processEvents();
            return condition();
        },
        deadline, std::chrono::milliseconds(1));
}

} // namespace qrxtest
