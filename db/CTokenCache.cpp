#include "db/CTokenCache.h"

#include "db/TokenStoreLogger.h"
#include "platform/PlatformPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <log4cplus/loggingmacros.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Sets the value field of the token's type from its cache text; false when it does not parse.
bool parseValue(const QString& text, tagTokenValue& token)
{
    bool ok = true;
    switch (token.type) {
    case TOKEN_FLOAT:
        token.floatValue = text.toDouble(&ok);
        break;
    case TOKEN_INTEGER:
        token.intValue = text.toInt(&ok, 10);
        break;
    case TOKEN_TEXT:
        token.textValue = text.toStdString();
        break;
    default: // a type this program does not know keeps no value
        break;
    }
    return ok;
}

QString valueText(const tagTokenValue& token)
{
    switch (token.type) {
    case TOKEN_FLOAT:
        return QString::fromStdString(CTokenCache::formatFloat(token.floatValue));
    case TOKEN_INTEGER:
        return QString::number(token.intValue);
    case TOKEN_TEXT:
        return QString::fromStdString(token.textValue);
    default:
        return QString();
    }
}

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Makes a finished rename durable; a failure here leaves the old name or the new one.
void syncFolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A fresh temporary file beside path; -1 with errno set.
int createTempBeside(const std::string& path, std::string& tempPath)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        const int fd = platform::openNoFollow(tempPath, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

CTokenCache::Parse CTokenCache::parse(const QByteArray& json, TokenMap& tokens)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return Parse::NotAnObject;

    tokens.clear();
    const QJsonArray list = doc.object().value(QStringLiteral("tokens")).toArray();
    for (const QJsonValue& element : list) {
        const QJsonObject entry = element.toObject();
        if (entry.isEmpty())
            continue;
        const std::string name = entry.value(QStringLiteral("Name")).toString().toStdString();
        tagTokenValue token;
        token.description = entry.value(QStringLiteral("Descr")).toString().toStdString();
        token.type = entry.value(QStringLiteral("Type")).toInt();
        if (!parseValue(entry.value(QStringLiteral("Value")).toString(), token)) {
            LOG4CPLUS_WARN(tokenStoreLogger(), "CGetToken - bad value of token " << name << " left out");
            continue;
        }
        tokens[name] = std::move(token);
    }
    return tokens.empty() ? Parse::NoTokens : Parse::Ok;
}

QByteArray CTokenCache::serialize(const TokenMap& tokens, const QDateTime& saveTime)
{
    QJsonArray list;
    for (const auto& [name, token] : tokens) {
        QJsonObject entry;
        entry.insert(QStringLiteral("Name"), QString::fromStdString(name));
        entry.insert(QStringLiteral("Descr"), QString::fromStdString(token.description));
        entry.insert(QStringLiteral("Type"), token.type);
        entry.insert(QStringLiteral("Value"), valueText(token));
        list.append(entry);
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), QStringLiteral("1"));
    root.insert(QStringLiteral("lastsave"), saveTime.toString(QStringLiteral("yyyyMMdd_hhmmss")));
    root.insert(QStringLiteral("tokens"), list);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::string CTokenCache::formatFloat(double value)
{
    char text[64];
    const std::to_chars_result result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, result.ptr);
}

bool CTokenCache::readFile(const std::string& path, QByteArray& contents)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const qsizetype expected = ::fstat(fd, &st) == 0 && st.st_size > 0 ? st.st_size : 4095;
    contents.resize(expected + 1); // room for the read that finds the end
    qsizetype used = 0;
    for (;;) {
        if (used == contents.size())
            contents.resize(contents.size() * 2);
        const ssize_t n = ::read(fd, contents.data() + used, static_cast<size_t>(contents.size() - used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        if (n == 0)
            break;
        used += n;
    }
    ::close(fd);
    contents.resize(used);
    return true;
}

bool CTokenCache::replaceFile(const std::string& path, const QByteArray& contents)
{
    std::string tempPath;
    const int fd = createTempBeside(path, tempPath);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, contents.constData(), contents.size()) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tempPath.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tempPath.c_str());
        errno = err;
        return false;
    }
    syncFolderOf(path);
    return true;
}
