#pragma once

#include <QPlainTextEdit>

#include <memory>

class Q_DebugStream;

// The debug console: a read-only text view that shows what the process writes to standard
// output and standard error, keeping the last 1000 blocks. The streams are handed back to
// their old buffers when the console goes.
class CDebugConsole : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int MAX_BLOCKS = 1000;

    explicit CDebugConsole(QWidget* parent = nullptr);
    ~CDebugConsole() override;

private:
    std::unique_ptr<Q_DebugStream> m_pStdOut;
    std::unique_ptr<Q_DebugStream> m_pStdErr;
};
