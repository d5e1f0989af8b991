#include "controller/CDatagramLogFile.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// A datagram of `len` bytes whose bytes all read `fill`, its size at both ends.
std::string datagram(std::size_t len, char fill)
{
    std::string d(len, fill);
    const auto size = static_cast<uint32_t>(len);
    std::memcpy(&d[0], &size, 4);
    std::memcpy(&d[len - 4], &size, 4);
    return d;
}

// The whole datagrams at the start of `bytes`; returns the bytes they take.
std::size_t wholeDatagrams(const std::string& bytes, std::vector<std::string>* out)
{
    std::size_t pos = 0;
    while (bytes.size() - pos >= 8)
    {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + pos, 4);
        if (size < 8 || size > bytes.size() - pos)
            break;
        uint32_t trailer = 0;
        std::memcpy(&trailer, bytes.data() + pos + size - 4, 4);
        if (trailer != size)
            break;
        if (out != nullptr)
            out->push_back(bytes.substr(pos, size));
        pos += size;
    }
    return pos;
}

// The file as whole datagrams: false when it ends in a torn one or a size is off.
bool parsesAsWholeDatagrams(const std::string& bytes, std::vector<std::string>* out = nullptr)
{
    return wholeDatagrams(bytes, out) == bytes.size();
}

class DatagramLogFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = qrxtest::makeTempFolder("qrx-dlf");
        m_path = m_dir + "/line.vlall";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string contents() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_dir;
    std::string m_path;
};

TEST_F(DatagramLogFileTest, WritesDatagramsByteForByteAndReportsPositions)
{
    CDatagramLogFile file(64);
    EXPECT_EQ(file.position(), -1);
    ASSERT_TRUE(file.open(m_path, CDatagramLogFile::EOpenMode::Truncate));
    const std::string small = datagram(20, 'a');
    const std::string large = datagram(200, 'b'); // larger than the buffer: written directly
    ASSERT_TRUE(file.write(small.data(), small.size()));
    EXPECT_EQ(file.position(), 20);
    EXPECT_EQ(fs::file_size(m_path), 0u) << "held in the buffer until flushed";
    ASSERT_TRUE(file.write(large.data(), large.size()));
    EXPECT_EQ(fs::file_size(m_path), 220u) << "the buffer goes out before a direct write";
    ASSERT_TRUE(file.write(small.data(), small.size()));
    ASSERT_TRUE(file.flush());
    EXPECT_EQ(contents(), small + large + small);
    EXPECT_EQ(file.position(), 240);
    EXPECT_TRUE(file.close());
    EXPECT_EQ(file.position(), -1);
    EXPECT_TRUE(file.close()) << "closing a closed file succeeds";
}

// Pages of [offset, offset + len) of `path` in the page cache.
std::size_t residentPages(const std::string& path, std::size_t offset, std::size_t len)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    void* map = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
    ::close(fd);
    if (map == MAP_FAILED)
        return SIZE_MAX;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((len + page - 1) / page);
    ::mincore(map, len, in.data());
    ::munmap(map, len);
    std::size_t resident = 0;
    for (unsigned char c : in)
        resident += c & 1;
    return resident;
}

// A long stream keeps only its recent part in the page cache: what lies far enough behind the
// end leaves it once written back, and the file holds every byte.
TEST_F(DatagramLogFileTest, WrittenBytesLeaveThePageCacheBehindTheEnd)
{
    struct statfs fs{};
    ASSERT_EQ(::statfs(m_dir.c_str(), &fs), 0);
    if (fs.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "the temporary folder is in memory: no page cache to leave";
    constexpr std::size_t MiB = 1 << 20;
    const std::string dgm = datagram(9000, 'w');
    std::string all;
    all.reserve(42 * MiB);
    CDatagramLogFile file;
    ASSERT_TRUE(file.open(m_path, CDatagramLogFile::EOpenMode::Truncate));
    auto writeUpTo = [&](std::size_t size) {
        while (all.size() < size)
        {
            ASSERT_TRUE(file.write(dgm.data(), dgm.size()));
            all += dgm;
        }
        ASSERT_TRUE(file.flush());
    };
    writeUpTo(39 * MiB); // not yet far enough for a release
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::fdatasync(fd), 0); // written back: the release that follows finds the pages clean
    ::close(fd);
    EXPECT_GT(residentPages(m_path, 0, 8 * MiB), 0u);
    writeUpTo(41 * MiB);
    EXPECT_EQ(residentPages(m_path, 0, 8 * MiB), 0u) << "far behind the end";
    EXPECT_GT(residentPages(m_path, 36 * MiB, 4 * MiB), 0u) << "recent";
    ASSERT_TRUE(file.close());
    EXPECT_TRUE(contents() == all);
}

// Write-outs go out behind the writer while it fills the next buffer: the position counts what is
// in flight, a flush from another thread at any moment (the immediate exit) loses and reorders
// nothing, and a flush returns with everything taken so far in the file.
TEST_F(DatagramLogFileTest, WritesBehindTheCallerKeepOrderAndPosition)
{
    CDatagramLogFile file(4096);
    ASSERT_TRUE(file.open(m_path, CDatagramLogFile::EOpenMode::Truncate));
    std::atomic<bool> done{false};
    std::thread flusher([&] {
        while (!done)
            file.flush();
    });
    std::string all;
    for (int i = 0; i < 20000; ++i)
    {
        const std::string d = datagram(20 + static_cast<std::size_t>(i * 53) % 1500, static_cast<char>('a' + i % 26));
        ASSERT_TRUE(file.write(d.data(), d.size()));
        all += d;
        ASSERT_EQ(file.position(), static_cast<int64_t>(all.size()));
        if (i % 5000 == 0)
        {
            ASSERT_TRUE(file.flush());
            EXPECT_EQ(fs::file_size(m_path), all.size()) << "a flush waits for the write-out";
        }
    }
    done = true;
    flusher.join();
    ASSERT_TRUE(file.close());
    EXPECT_TRUE(contents() == all);
}

TEST_F(DatagramLogFileTest, AppendContinuesAndTruncateEmpties)
{
    const std::string a = datagram(16, 'a');
    const std::string b = datagram(24, 'b');
    CDatagramLogFile file;
    ASSERT_TRUE(file.open(m_path, CDatagramLogFile::EOpenMode::Truncate));
    ASSERT_TRUE(file.write(a.data(), a.size()));
    ASSERT_TRUE(file.close());

    ASSERT_TRUE(file.open(m_path, CDatagramLogFile::EOpenMode::Append));
    EXPECT_EQ(file.position(), 16);
    ASSERT_TRUE(file.write(b.data(), b.size()));
    EXPECT_FALSE(file.open(m_path, CDatagramLogFile::EOpenMode::Append)) << "one file at a time";
    ASSERT_TRUE(file.close());
    EXPECT_EQ(contents(), a + b);

    ASSERT_TRUE(file.open(m_path, CDatagramLogFile::EOpenMode::Truncate));
    ASSERT_TRUE(file.close());
    EXPECT_EQ(contents(), "");
}

TEST_F(DatagramLogFileTest, RefusesWritesWhileClosedAndOpenInMissingFolder)
{
    CDatagramLogFile file;
    const std::string a = datagram(16, 'a');
    EXPECT_FALSE(file.write(a.data(), a.size()));
    EXPECT_FALSE(file.open(m_dir + "/missing/line.vlall", CDatagramLogFile::EOpenMode::Truncate));
    EXPECT_FALSE(file.isOpen());
}

// A file-size limit makes the kernel write part of a datagram and then refuse: the file is cut
// back to the last whole datagram, and the datagrams not written wait for the next write-out.
struct LimitCase
{
    const char* name;
    std::size_t bufferSize;
    std::vector<std::size_t> sizes; // datagrams written before the limit bites
    off_t limit;                    // the file-size limit while they are written
    std::size_t wholeInFile;        // datagrams in the file after the failed write-out
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class DatagramLogFileLimitTest : public DatagramLogFileTest, public ::testing::WithParamInterface<LimitCase>
{
};

TEST_P(DatagramLogFileLimitTest, FailedWriteLeavesOnlyWholeDatagramsAndLosesNothingAfterwards)
{
    const LimitCase& c = GetParam();
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);

    CDatagramLogFile file(c.bufferSize);
    ASSERT_TRUE(file.open(m_path, CDatagramLogFile::EOpenMode::Truncate));
    std::vector<std::string> sent;
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
        sent.push_back(datagram(c.sizes[i], static_cast<char>('a' + i)));

    rlimit limited = original;
    limited.rlim_cur = static_cast<rlim_t>(c.limit);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool allTaken = true;
    for (const std::string& d : sent)
        allTaken = file.write(d.data(), d.size()) && allTaken;
    const bool flushed = file.flush();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &original), 0);

    EXPECT_FALSE(allTaken && flushed) << "the limit must make a write-out fail";
    std::vector<std::string> found;
    ASSERT_TRUE(parsesAsWholeDatagrams(contents(), &found)) << "no torn datagram after a failed write";
    EXPECT_EQ(found.size(), c.wholeInFile);

    // Once the disk takes data again, every datagram that was taken reaches the file, in order.
    const std::string later = datagram(12, 'z');
    ASSERT_TRUE(file.write(later.data(), later.size()));
    ASSERT_TRUE(file.close());
    found.clear();
    ASSERT_TRUE(parsesAsWholeDatagrams(contents(), &found));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back(), later);
    for (std::size_t i = 0; i + 1 < found.size(); ++i)
        EXPECT_EQ(found[i], sent[i]) << "datagram " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DatagramLogFileLimitTest,
    ::testing::Values(
        // Buffered datagrams: the write-out stops inside the third; two stay, the rest wait.
        LimitCase{"BufferedTornInThird", 4096, {100, 100, 100, 100}, 250, 2},
        // The write-out stops inside the first: nothing whole reached the file.
        LimitCase{"BufferedTornInFirst", 4096, {100, 100}, 50, 0},
        // A datagram larger than the buffer goes directly and is cut off whole.
        LimitCase{"DirectTorn", 64, {40, 300}, 200, 1}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST_F(DatagramLogFileTest, KilledWriterLeavesWholeDatagramsUpToItsLastFlush)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        CDatagramLogFile file(4096);
        if (!file.open(m_path, CDatagramLogFile::EOpenMode::Truncate))
            ::_exit(2);
        for (uint32_t i = 0;; ++i)
        {
            const std::string d = datagram(60 + (i * 37) % 3000, static_cast<char>('a' + i % 26));
            file.write(d.data(), d.size());
            if (i % 7 == 0)
                file.flush();
        }
    }
    // Let it write a good while, then kill it mid-stream.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((!fs::exists(m_path) || fs::file_size(m_path) < 4u * 1024 * 1024) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto expected = [](std::size_t i)
    { return datagram(60 + (i * 37) % 3000, static_cast<char>('a' + i % 26)); };
    std::vector<std::string> found;
    const std::string bytes = contents();
    const std::size_t whole = wholeDatagrams(bytes, &found);
    ASSERT_GT(found.size(), 1000u);
    for (std::size_t i = 0; i < found.size(); ++i)
        ASSERT_EQ(found[i], expected(i)) << "datagram " << i;
    // Only the write-out the kill interrupted may be cut short, and what it left is the stream as sent.
    std::string following;
    for (std::size_t i = found.size(); following.size() < bytes.size() - whole; ++i)
        following += expected(i);
    EXPECT_EQ(bytes.substr(whole), following.substr(0, bytes.size() - whole));
}

} // namespace
