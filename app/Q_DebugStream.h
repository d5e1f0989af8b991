#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <ostream>
#include <streambuf>

// Redirects a standard stream into the debug console: every text written to the stream is
// emitted line by line as updateText, on the writing thread (connect it queued).
class Q_DebugStream : public QObject, public std::basic_streambuf<char>
{
    Q_OBJECT

public:
    explicit Q_DebugStream(std::ostream& stream);
    ~Q_DebugStream() override;

    Q_DebugStream(const Q_DebugStream&) = delete;
    Q_DebugStream& operator=(const Q_DebugStream&) = delete;

    // Qt message handler: the message to standard output (so to the console), then to the
    // logger "QRX" at the level of its type.
    static void myQDebugMessageHandler(QtMsgType type, const QMessageLogContext& context,
                                       const QString& message);

signals:
    void updateText(QString text);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    std::ostream& m_stream;
    std::streambuf* m_pOldBuf;
};
