#include "app/Q_DebugStream.h"

#include "app/AppLogger.h"

#include <QStringList>

#include <log4cplus/loggingmacros.h>

#include <cstring>
#include <iostream>

Q_DebugStream::Q_DebugStream(std::ostream& stream) : m_stream(stream), m_pOldBuf(stream.rdbuf())
{
    m_stream.rdbuf(this);
}

Q_DebugStream::~Q_DebugStream()
{
    m_stream.rdbuf(m_pOldBuf);
}

Q_DebugStream::int_type Q_DebugStream::overflow(int_type c)
{
    if (c == '\n')
        emit updateText(QString());
    return c;
}

std::streamsize Q_DebugStream::xsputn(const char* s, std::streamsize n)
{
    const void* nul = std::memchr(s, '\0', static_cast<std::size_t>(n));
    const int length = nul ? static_cast<int>(static_cast<const char*>(nul) - s) : static_cast<int>(n);
    const QString text = QString::fromUtf8(s, length);
    if (!text.contains(QLatin1Char('\n')))
    {
        emit updateText(text);
        return n;
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        emit updateText(line);
    return n;
}

void Q_DebugStream::myQDebugMessageHandler(QtMsgType type, const QMessageLogContext& /*context*/,
                                           const QString& message)
{
    const QByteArray utf8 = message.toUtf8();
    std::cout << utf8.constData();
    log4cplus::Logger& logger = appLogger();
    switch (type)
    {
    case QtDebugMsg:
        LOG4CPLUS_DEBUG(logger, utf8.constData());
        break;
    case QtInfoMsg:
        LOG4CPLUS_INFO(logger, utf8.constData());
        break;
    case QtWarningMsg:
        LOG4CPLUS_WARN(logger, utf8.constData());
        break;
    case QtCriticalMsg:
        LOG4CPLUS_ERROR(logger, utf8.constData());
        break;
    case QtFatalMsg:
        LOG4CPLUS_FATAL(logger, utf8.constData());
        break;
    }
}
