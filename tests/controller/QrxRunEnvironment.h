#pragma once
// The environment of a qrx program run on a suite database of its own: settings, temporary files
// and Qt's configuration in the suite's folder, its ODBC files, the offscreen platform, and
// commands taken from loopback only.

#include "tools/qrx-suitedb/CSuiteDbBuilder.h"

#include <QProcessEnvironment>
#include <QString>

#include <string>

namespace ctltest
{

inline QProcessEnvironment qrxRunEnvironment(const std::string& root, const suitedb::tagSuiteDbFiles& files)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ProgramData", QString::fromStdString(root));
    env.insert("QRX_TEMP_DIR", QString::fromStdString(root));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(root + "/config"));
    env.insert("ODBCSYSINI", QString::fromStdString(files.folder));
    env.insert("ODBCINI", QString::fromStdString(files.odbcIni));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("QRX_COMMAND_ALLOW");
    return env;
}

} // namespace ctltest
