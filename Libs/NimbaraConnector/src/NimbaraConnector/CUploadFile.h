#pragma once
// Reading a file for an upload: only a regular file is read, its size is looked at before any
// byte is, and never more than the caller's limit is read. What was read is stamped (file
// identity, size, modification time), so that a later look can tell whether the file still
// holds what went up.

#include <QByteArray>
#include <QString>

#include <cstdint>

// What a file held when it was looked at; invalid (size -1) when it could not be.
struct tagFileStamp
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;

    bool valid() const { return size >= 0; }
    bool operator==(const tagFileStamp& other) const;
    bool operator!=(const tagFileStamp& other) const { return !(*this == other); }
};

class CUploadFile
{
public:
    enum EResult
    {
        Read,       // contents hold the file from the seek on
        NothingLeft, // the seek is at or past the end
        NotRegular, // a folder, a device, a pipe, ... (or a link where links are not followed)
        TooLarge,   // more than the limit from the seek on
        Unreadable, // missing, no permission, read error
    };
    struct tagRead
    {
        EResult result = Unreadable;
        QByteArray contents;
        qint64 size = 0;    // bytes from the seek on, as it was opened
        tagFileStamp stamp; // of the file as it was opened
        QString reason;     // why it was not read
    };

    // Reads `path` from `seek` on. A link is followed only with `followLinks`; opening never
    // blocks (a pipe is refused, not waited on).
    static tagRead read(const QString& path, qint64 seek, qint64 limit, bool followLinks);
    // The stamp of what `path` (followed) holds now.
    static tagFileStamp stampOf(const QString& path);
    // The reason given for `size` bytes past `limit`.
    static QString tooLargeReason(qint64 size, qint64 limit);
};
