#include "NimbaraConnector/EdgeLogText.h"

namespace
{

constexpr int kHeadChars = 160;
constexpr int kTailChars = 60;

QString escapedControls(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text)
    {
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            shown += QString("\\x%1").arg(c.unicode(), 2, 16, QChar('0'));
        else
            shown += c;
    }
    return shown;
}

QString escapedBytes(const QByteArray& bytes)
{
    QString shown;
    for (const char byte : bytes)
    {
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 0x20 && c < 0x7f)
            shown += QChar(c);
        else
            shown += QString("\\x%1").arg(c, 2, 16, QChar('0'));
    }
    return shown;
}

template <class Text, class Escape>
QString cut(const Text& name, Escape escape)
{
    if (name.size() <= kLogNameChars)
        return escape(name);
    return escape(name.left(kHeadChars)) + QString("...(%1 in all)...").arg(name.size()) +
           escape(name.right(kTailChars));
}

} // namespace

QString logName(const QString& name)
{
    return cut(name, escapedControls);
}

std::string logNameUtf8(const QString& name)
{
    return logName(name).toStdString();
}

QString logRawName(const QByteArray& name)
{
    return cut(name, escapedBytes);
}
