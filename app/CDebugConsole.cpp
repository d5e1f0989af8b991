#include "app/CDebugConsole.h"

#include "app/Q_DebugStream.h"

#include <iostream>

CDebugConsole::CDebugConsole(QWidget* parent)
    : QPlainTextEdit(parent), m_pStdOut(std::make_unique<Q_DebugStream>(std::cout)),
      m_pStdErr(std::make_unique<Q_DebugStream>(std::cerr))
{
    setReadOnly(true);
    setMaximumBlockCount(MAX_BLOCKS);
    // The streams emit on whichever thread writes; the text is appended on this one.
    connect(m_pStdOut.get(), &Q_DebugStream::updateText, this, &QPlainTextEdit::appendPlainText,
            Qt::QueuedConnection);
    connect(m_pStdErr.get(), &Q_DebugStream::updateText, this, &QPlainTextEdit::appendPlainText,
            Qt::QueuedConnection);
}

CDebugConsole::~CDebugConsole() = default;
