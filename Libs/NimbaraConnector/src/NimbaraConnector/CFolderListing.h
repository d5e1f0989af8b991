#pragma once
// The entries of the connector's folders as the folder itself holds them: names that are not
// valid UTF-8 (which QDir leaves out without a word) are handed back to be reported, hidden
// names are left out as QDir does, and a link is read only when it leads to a place inside the
// folder being transferred.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

class CFolderListing
{
public:
    struct tagEntry
    {
        QString path; // absolute
        qint64 size;  // of what a link leads to; of the link when that is gone
        bool isFolder;
    };

    // The entries of `folder` (files and folders) whose names match the wildcard `nameFilter`
    // (case ignored), in name order. Names that are not valid UTF-8 go to `badNames`.
    static QVector<tagEntry> list(const QString& folder, const QString& nameFilter, QList<QByteArray>* badNames);
    // The files under `folder` and its subfolders whose names match, in path order; links to
    // folders are not entered.
    static QVector<tagEntry> walk(const QString& folder, const QString& nameFilter, QList<QByteArray>* badNames);
    // The path to read for `path` inside `folder`: itself, or the target of a link that stays
    // inside `folder`; empty, with `reason`, for a link that leads out of it or nowhere.
    static QString readablePath(const QString& path, const QString& folder, QString* reason);
};
