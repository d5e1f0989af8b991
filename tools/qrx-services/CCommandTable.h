#pragma once
// The driver's commands by name: each line of input is "<name> <arguments>"; the handler gets
// the arguments split at white space and the rest of the line as it stands.

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class CCommandTable
{
public:
    using Handler = std::function<void(const QStringList& args, const QString& rest)>;

    void add(const QString& name, const QString& usage, Handler handler);
    // Runs the line's command; false when the line names none.
    bool run(const QString& line) const;
    // One "name usage" line per command, in name order.
    QStringList usage() const;

private:
    struct tagCommand
    {
        QString usage;
        Handler handler;
    };
    QMap<QString, tagCommand> m_commands;
};
