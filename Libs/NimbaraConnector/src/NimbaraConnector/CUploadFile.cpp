#include "NimbaraConnector/CUploadFile.h"

#include "platform/PlatformPaths.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{

tagFileStamp stampFrom(const struct stat& info)
{
    tagFileStamp stamp;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modifiedNs = static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Owns an open descriptor.
struct tagFd
{
    int fd;
    ~tagFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

bool tagFileStamp::operator==(const tagFileStamp& other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedNs == other.modifiedNs;
}

CUploadFile::tagRead CUploadFile::read(const QString& path, qint64 seek, qint64 limit, bool followLinks)
{
    tagRead file;
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
    const tagFd open{followLinks ? ::open(name.constData(), flags | O_CLOEXEC)
                                 : platform::openNoFollow(name.toStdString(), flags)};
    if (open.fd < 0)
    {
        file.result = errno == ELOOP ? NotRegular : Unreadable;
        file.reason = errno == ELOOP ? QString("a link, not followed here") : errnoText(errno);
        return file;
    }
    struct stat info{};
    if (::fstat(open.fd, &info) != 0)
    {
        file.reason = errnoText(errno);
        return file;
    }
    if (!S_ISREG(info.st_mode))
    {
        file.result = NotRegular;
        file.reason = "not a regular file";
        return file;
    }
    file.stamp = stampFrom(info);
    const qint64 left = info.st_size - seek;
    file.size = left;
    if (left <= 0)
    {
        file.result = NothingLeft;
        return file;
    }
    if (left > limit)
    {
        file.result = TooLarge;
        file.reason = tooLargeReason(left, limit);
        return file;
    }
    file.contents.resize(static_cast<int>(left));
    qint64 done = 0;
    while (done < left)
    {
        const ssize_t got = ::pread(open.fd, file.contents.data() + done, static_cast<size_t>(left - done),
                                    static_cast<off_t>(seek + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            file.contents.clear();
            file.reason = errnoText(errno);
            return file;
        }
        if (got == 0)
            break; // cut shorter while it was read: its stamp no longer matches
        done += got;
    }
    file.contents.resize(static_cast<int>(done));
    file.result = Read;
    return file;
}

tagFileStamp CUploadFile::stampOf(const QString& path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return tagFileStamp();
    return stampFrom(info);
}

QString CUploadFile::tooLargeReason(qint64 size, qint64 limit)
{
    return QString("%1 bytes, more than the %2 that one upload may carry").arg(size).arg(limit);
}
