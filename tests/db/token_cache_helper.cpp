// A second process for the token store tests: holds the token lock, or keeps rewriting the
// token cache under it, until a stop file appears (bounded by a deadline).
//
//   token_cache_helper hold    <lockfile> <readyfile> <stopfile>
//   token_cache_helper rewrite <lockfile> <cachefile> <inplace|atomic> <readyfile> <stopfile>
//
// The rewrite alternates two versions of the cache (see TokenCacheVersions.h). "inplace"
// truncates and writes the file in small pieces, as a writer that relies on the lock alone
// does; "atomic" replaces it through a temporary file. Prints the number of rewrites.

#include "db/CTokenCache.h"
#include "platform/FileLock.h"
#include "tests/db/TokenCacheVersions.h"

#include <QByteArray>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(60);

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool touch(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

platform::FileLock::Guard lockWithin(platform::FileLock& lock, Clock::time_point deadline)
{
    for (;;) {
        platform::FileLock::Guard guard = lock.tryLock();
        if (guard.locked() || guard.status() == platform::FileLock::Status::Failed || Clock::now() > deadline)
            return guard;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

bool writeInPlace(const std::string& path, const QByteArray& contents)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    constexpr qsizetype kPiece = 512;
    for (qsizetype at = 0; ok && at < contents.size(); at += kPiece) {
        const size_t n = static_cast<size_t>(std::min(kPiece, contents.size() - at));
        ok = ::write(fd, contents.constData() + at, n) == static_cast<ssize_t>(n);
        std::this_thread::yield(); // let a reader that ignores the lock see the half-written file
    }
    return ::close(fd) == 0 && ok;
}

int hold(const std::string& lockFile, const std::string& ready, const std::string& stop)
{
    const Clock::time_point deadline = Clock::now() + kDeadline;
    platform::FileLock lock(lockFile);
    platform::FileLock::Guard guard = lockWithin(lock, deadline);
    if (!guard.locked() || !touch(ready))
        return 2;
    while (!exists(stop) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 0;
}

int rewrite(const std::string& lockFile, const std::string& cache, bool inPlace, const std::string& ready,
            const std::string& stop)
{
    const Clock::time_point deadline = Clock::now() + kDeadline;
    const QByteArray versions[] = {tokencacheversions::document(0), tokencacheversions::document(1)};
    platform::FileLock lock(lockFile);
    long rewrites = 0;
    while (Clock::now() < deadline && (rewrites == 0 || !exists(stop))) {
        platform::FileLock::Guard guard = lockWithin(lock, deadline);
        if (!guard.locked())
            return 2;
        const QByteArray& contents = versions[rewrites % 2];
        const bool ok = inPlace ? writeInPlace(cache, contents) : CTokenCache::replaceFile(cache, contents);
        guard.unlock();
        if (!ok)
            return 3;
        if (++rewrites == 1 && !touch(ready))
            return 4;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::printf("%ld\n", rewrites);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "hold") == 0)
        return hold(argv[2], argv[3], argv[4]);
    if (argc == 7 && std::strcmp(argv[1], "rewrite") == 0)
        return rewrite(argv[2], argv[3], std::strcmp(argv[4], "inplace") == 0, argv[5], argv[6]);
    std::fprintf(stderr, "usage: %s hold LOCK READY STOP | rewrite LOCK CACHE inplace|atomic READY STOP\n",
                 argv[0]);
    return 1;
}
