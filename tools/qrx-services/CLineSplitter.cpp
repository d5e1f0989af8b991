#include "CLineSplitter.h"

void CLineSplitter::append(const char* bytes, int size)
{
    m_buffer.remove(0, m_start);
    m_start = 0;
    m_buffer.append(bytes, size);
}

bool CLineSplitter::next(QByteArray* line)
{
    const int newline = m_buffer.indexOf('\n', m_start + m_scanned);
    if (newline < 0)
    {
        m_scanned = m_buffer.size() - m_start;
        return false;
    }
    int end = newline;
    if (end > m_start && m_buffer.at(end - 1) == '\r')
        --end;
    *line = m_buffer.mid(m_start, end - m_start);
    m_start = newline + 1;
    m_scanned = 0;
    return true;
}

QByteArray CLineSplitter::takeRest()
{
    QByteArray rest = m_buffer.mid(m_start);
    m_buffer.clear();
    m_start = 0;
    m_scanned = 0;
    return rest;
}
