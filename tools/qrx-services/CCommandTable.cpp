#include "CCommandTable.h"

#include <QRegularExpression>

void CCommandTable::add(const QString& name, const QString& usage, Handler handler)
{
    m_commands.insert(name, tagCommand{usage, std::move(handler)});
}

bool CCommandTable::run(const QString& line) const
{
    const QString text = line.trimmed();
    const int space = text.indexOf(QRegularExpression("\\s"));
    const QString name = space < 0 ? text : text.left(space);
    const auto command = m_commands.find(name);
    if (command == m_commands.end())
        return false;
    const QString rest = space < 0 ? QString() : text.mid(space + 1).trimmed();
    command->handler(rest.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts), rest);
    return true;
}

QStringList CCommandTable::usage() const
{
    QStringList lines;
    for (auto it = m_commands.cbegin(); it != m_commands.cend(); ++it)
        lines << (it.key() + " " + it->usage).trimmed();
    return lines;
}
