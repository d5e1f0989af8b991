#include "NimbaraConnector/CFolderListing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace
{

using Entries = QVector<CFolderListing::tagEntry>;

struct tagDirCloser
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Reads one folder; `onEntry` gets each visible entry that has a valid name (path, name and its
// lstat), `badNames` the others.
template <class OnEntry>
void readFolder(const QString& folder, QList<QByteArray>* badNames, OnEntry onEntry)
{
    const QByteArray encodedFolder = QFile::encodeName(folder);
    const std::unique_ptr<DIR, tagDirCloser> dir(::opendir(encodedFolder.constData()));
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir.get()))
    {
        const QByteArray raw(entry->d_name);
        if (raw.startsWith('.'))
            continue; // ".", ".." and hidden names
        const QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) != raw)
        {
            if (badNames)
                badNames->push_back(raw);
            continue;
        }
        struct stat info{};
        if (::lstat((encodedFolder + '/' + raw).constData(), &info) == 0)
            onEntry(folder + '/' + name, name, info);
    }
}

CFolderListing::tagEntry entryOf(const QString& path, const struct stat& linkInfo)
{
    struct stat info = linkInfo;
    if (S_ISLNK(linkInfo.st_mode) && ::stat(QFile::encodeName(path).constData(), &info) != 0)
        info = linkInfo;
    return CFolderListing::tagEntry{path, static_cast<qint64>(info.st_size), S_ISDIR(info.st_mode)};
}

QString absoluteFolder(const QString& folder)
{
    return QDir::cleanPath(QDir(folder).absolutePath());
}

QRegularExpression wildcard(const QString& nameFilter)
{
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(nameFilter),
                              QRegularExpression::CaseInsensitiveOption);
}

void sortByPath(Entries* entries)
{
    std::sort(entries->begin(), entries->end(),
              [](const CFolderListing::tagEntry& a, const CFolderListing::tagEntry& b) { return a.path < b.path; });
}

void walkInto(const QString& folder, const QRegularExpression& filter, QList<QByteArray>* badNames,
              Entries* files)
{
    readFolder(folder, badNames,
               [&](const QString& path, const QString& name, const struct stat& info)
               {
                   if (S_ISDIR(info.st_mode))
                       walkInto(path, filter, badNames, files);
                   else if (filter.match(name).hasMatch())
                   {
                       const CFolderListing::tagEntry entry = entryOf(path, info);
                       if (!entry.isFolder)
                           files->push_back(entry);
                   }
               });
}

} // namespace

Entries CFolderListing::list(const QString& folder, const QString& nameFilter, QList<QByteArray>* badNames)
{
    const QString absolute = absoluteFolder(folder);
    const QRegularExpression filter = wildcard(nameFilter);
    Entries entries;
    readFolder(absolute, badNames,
               [&](const QString& path, const QString& name, const struct stat& info)
               {
                   if (filter.match(name).hasMatch())
                       entries.push_back(entryOf(path, info));
               });
    sortByPath(&entries);
    return entries;
}

Entries CFolderListing::walk(const QString& folder, const QString& nameFilter, QList<QByteArray>* badNames)
{
    Entries files;
    walkInto(absoluteFolder(folder), wildcard(nameFilter), badNames, &files);
    sortByPath(&files);
    return files;
}

QString CFolderListing::readablePath(const QString& path, const QString& folder, QString* reason)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString target = info.canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (target.isEmpty())
    {
        *reason = "a link whose target is missing";
        return QString();
    }
    if (root.isEmpty() || !target.startsWith(root + '/'))
    {
        *reason = "a link that leads out of " + folder + " (to " + target + ")";
        return QString();
    }
    return target;
}
