#pragma once
// Names as the connector's and the uploader's log lines show them: control characters escaped
// (so a name cannot forge a line), and a long name cut to its start and end with its length
// between, so a huge name costs a log line no more than a short one.

#include <QByteArray>
#include <QString>

#include <string>

constexpr int kLogNameChars = 240; // at most this many characters of a name in a log line

// A name for a log line.
QString logName(const QString& name);
// The same as UTF-8, for log4cplus.
std::string logNameUtf8(const QString& name);
// A raw file name that is not valid UTF-8: bytes outside printable ASCII as \xNN, cut alike.
QString logRawName(const QByteArray& name);
