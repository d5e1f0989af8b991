#pragma once
// The environment of a qrx program run on a suite database of its own: settings, temporary files
// and Qt's configuration in the suite's folder, its ODBC files, the offscreen platform, and
// commands taken from loopback only.

#include "tools/qrx-suitedb/CSuiteDbBuilder.h"

#include <QProcessEnvironment>
#include <QSettings>
#include <QString>

#include <fstream>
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

// The program's log configuration in the settings folder: every logger from `level` on into
// root/qrx.log, one timed line each.
inline void writeQrxLogConfig(const std::string& settingsDir, const std::string& root, const char* level)
{
    std::ofstream(settingsDir + "log4cplus_configureQRX.ini")
        << "log4cplus.rootLogger=" << level << ", LOG\n"
        << "log4cplus.appender.LOG=log4cplus::FileAppender\n"
           "log4cplus.appender.LOG.File=" << root << "/qrx.log\n"
        << "log4cplus.appender.LOG.layout=log4cplus::PatternLayout\n"
           "log4cplus.appender.LOG.layout.ConversionPattern=%D{%H:%M:%S.%q} %-5p [%c] %m%n\n";
}

// Where the sounder's file-close notices go (qrx.ini in the settings folder).
inline void setCloseNotice(const std::string& settingsDir, const QString& sounder, int port)
{
    QSettings ini(QString::fromStdString(settingsDir + "qrx.ini"), QSettings::IniFormat);
    ini.setValue(sounder + "/Notification/FileCloseNotificationIP", "127.0.0.1");
    ini.setValue(sounder + "/Notification/FileCloseNotificationPort", port);
}

} // namespace ctltest
