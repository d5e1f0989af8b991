#include "platform/FileLock.h"

#include "tests/db/TokenTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using platform::FileLock;
using tokentest::TempFolder;

namespace
{

// Whether a separate open of the file could lock [start, start + length) right now.
bool rangeFree(const std::string& path, off_t start, off_t length)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    const bool free = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
    ::close(fd);
    return free;
}

} // namespace

TEST(FileLock, LocksTheFirst256BytesUntilReleased)
{
    TempFolder folder;
    const std::string path = folder.file("token.lck");
    FileLock lock(path);
    {
        FileLock::Guard guard = lock.tryLock();
        ASSERT_TRUE(guard.locked());
        EXPECT_EQ(guard.status(), FileLock::Status::Locked);
        EXPECT_FALSE(rangeFree(path, 0, 1));
        EXPECT_FALSE(rangeFree(path, 255, 1));
        EXPECT_TRUE(rangeFree(path, 256, 1));
    }
    EXPECT_TRUE(rangeFree(path, 0, 256));
}

TEST(FileLock, AnotherOpenOfTheFileIsBusyWithoutWaiting)
{
    TempFolder folder;
    FileLock first(folder.file("token.lck"));
    FileLock second(folder.file("token.lck"));
    FileLock::Guard held = first.tryLock();
    ASSERT_TRUE(held.locked());

    const auto start = std::chrono::steady_clock::now();
    FileLock::Guard refused = second.tryLock();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(refused.status(), FileLock::Status::Busy);
    EXPECT_FALSE(refused.locked());

    held.unlock();
    EXPECT_FALSE(held.locked());
    EXPECT_TRUE(second.tryLock().locked());
}

TEST(FileLock, AnotherProcessHoldingTheLockMakesItBusy)
{
    TempFolder folder;
    const std::string lockPath = folder.file("token.lck");
    tokentest::HelperProcess helper({"hold", lockPath, folder.file("ready"), folder.file("stop")},
                                    folder.file("out"));
    ASSERT_TRUE(helper.started());
    ASSERT_TRUE(tokentest::waitFor([&] { return tokentest::exists(folder.file("ready")); }));

    FileLock lock(lockPath);
    EXPECT_EQ(lock.tryLock().status(), FileLock::Status::Busy);

    tokentest::writeAll(folder.file("stop"), "");
    ASSERT_EQ(helper.wait(), 0);
    EXPECT_TRUE(lock.tryLock().locked());
}

TEST(FileLock, ThreadsOfOneProcessTakeTurns)
{
    TempFolder folder;
    FileLock lock(folder.file("token.lck"));
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> refusals{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                FileLock::Guard guard = lock.tryLock();
                if (!guard.locked()) {
                    ++refusals;
                    continue;
                }
                if (++inside > 1)
                    ++overlaps;
                std::this_thread::yield();
                --inside;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(refusals.load(), 0) << "threads of one process wait for each other instead of failing";
}

TEST(FileLock, LockingNeverTruncatesOrReplacesTheFile)
{
    TempFolder folder;
    const std::string path = folder.file("token.lck");
    tokentest::writeAll(path, "written by another program");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    FileLock lock(path);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(lock.tryLock().locked());
    EXPECT_EQ(tokentest::readFile(path), "written by another program");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(FileLock, CreatesAMissingLockFileEmpty)
{
    TempFolder folder;
    const std::string path = folder.file("token.lck");
    FileLock lock(path);
    ASSERT_TRUE(lock.tryLock().locked());
    ASSERT_TRUE(tokentest::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(FileLock, RefusesLinksAndFilesThatAreNotRegular)
{
    TempFolder folder;
    const std::string target = folder.file("precious");
    tokentest::writeAll(target, "keep me");
    const std::string link = folder.file("token.lck");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string dangling = folder.file("dangling.lck");
    ASSERT_EQ(::symlink(folder.file("nothing_here").c_str(), dangling.c_str()), 0);
    ASSERT_EQ(::mkdir(folder.file("folder.lck").c_str(), 0755), 0);

    for (const std::string& path : {link, dangling, folder.file("folder.lck"), folder.file("no/such/dir.lck")}) {
        SCOPED_TRACE(path);
        FileLock lock(path);
        FileLock::Guard guard = lock.tryLock();
        EXPECT_EQ(guard.status(), FileLock::Status::Failed);
        EXPECT_NE(guard.error(), 0);
        EXPECT_FALSE(guard.locked());
    }
    EXPECT_EQ(tokentest::readFile(target), "keep me");
    EXPECT_FALSE(tokentest::exists(folder.file("nothing_here")));
}
