#pragma once
// Complete lines out of a byte stream: bytes are appended as they come, and each complete line
// (without its "\n", and without a "\r" before it) is taken in order. Linear in the bytes: the
// lines taken are cut from the buffer once per append, not one by one, and a line still
// incomplete is searched for its end only in the bytes that came since the last search.

#include <QByteArray>

class CLineSplitter
{
public:
    void append(const char* bytes, int size);
    // The next complete line; false when none is left.
    bool next(QByteArray* line);
    // What is left without its newline (the last line at the end of input), then empty.
    QByteArray takeRest();

private:
    QByteArray m_buffer;
    int m_start = 0;   // where the first line not yet taken begins
    int m_scanned = 0; // bytes from m_start on known to hold no newline
};
