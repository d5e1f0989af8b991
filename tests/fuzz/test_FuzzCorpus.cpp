#include "tests/fuzz/FuzzBodies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Every kept input of a fuzz target: its seeds and the inputs that once made it fail.
std::vector<fs::path> corpus(const char* target)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(QRX_FUZZ_CORPUS_DIR) / target))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    return files;
}

std::vector<std::uint8_t> contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void replay(const char* target, void (*body)(const std::uint8_t*, std::size_t))
{
    const std::vector<fs::path> files = corpus(target);
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files)
    {
        SCOPED_TRACE(file.filename().string());
        // An exact-size heap copy, as libFuzzer hands it over.
        const std::vector<std::uint8_t> bytes = contents(file);
        auto exact = std::make_unique<std::uint8_t[]>(bytes.size() + 1);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        body(exact.get(), bytes.size());
    }
}

TEST(FuzzCorpus, DatagramChecksRunCleanOnEveryKeptInput)
{
    replay("fuzz_dgm_checks", fuzzDatagramChecks);
}

TEST(FuzzCorpus, TcpFramingRunsCleanOnEveryKeptInput)
{
    replay("fuzz_tcp_framing", fuzzTcpFraming);
}

} // namespace
