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
        m_lines.append(chunk, static_cast<int>(got));
        for (QByteArray line; m_lines.next(&line);)
            m_onLine(line);
        m_notifier.setEnabled(true);
        return;
    }
    const QByteArray last = m_lines.takeRest(); // a last line without its newline
    if (!last.isEmpty())
        m_onLine(last);
    m_onEnd();
}
