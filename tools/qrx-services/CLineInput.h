#pragma once
// Lines of a file descriptor (standard input) on the Qt event loop: each complete line is
// handed to the handler in order; the end of input calls the end handler once. Paused while a
// handler runs, so a command that turns the event loop (wait) never overtakes the next one.

#include "CLineSplitter.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

#include <functional>

class CLineInput : public QObject
{
    Q_OBJECT

public:
    CLineInput(int fd, std::function<void(const QByteArray&)> onLine, std::function<void()> onEnd);

private:
    void readable();

    int m_fd;
    QSocketNotifier m_notifier;
    CLineSplitter m_lines;
    std::function<void(const QByteArray&)> m_onLine;
    std::function<void()> m_onEnd;
};
