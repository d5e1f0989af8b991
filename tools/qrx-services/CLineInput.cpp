#include "CLineInput.h"

#include <unistd.h>

#include <cerrno>

CLineInput::CLineInput(int fd, std::function<void(const QByteArray&)> onLine, std::function<void()> onEnd)
    : m_fd(fd), m_notifier(fd, QSocketNotifier::Read), m_onLine(std::move(onLine)), m_onEnd(std::move(onEnd))
{
    connect(&m_notifier, &QSocketNotifier::activated, this, &CLineInput::readable);
}

void CLineInput::readable()
{
    char chunk[65536];
    const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    m_notifier.setEnabled(false);
    if (got > 0)
    {
        m_buffer.append(chunk, static_cast<int>(got));
        deliverLines();
        m_notifier.setEnabled(true);
        return;
    }
    if (!m_buffer.isEmpty()) // a last line without its newline
        m_onLine(m_buffer);
    m_buffer.clear();
    m_onEnd();
}

void CLineInput::deliverLines()
{
    int newline = 0;
    while ((newline = m_buffer.indexOf('\n')) >= 0)
    {
        QByteArray line = m_buffer.left(newline);
        m_buffer.remove(0, newline + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        m_onLine(line);
    }
}
