// The benchmark's verdict on a line file: the stream's datagrams of each type from its head on,
// each unchanged and in order.
#include "bench/CStreamCheck.h"

#include "tests/support/DatagramBuilder.h"
#include "tests/support/TestFiles.h"
#include "tools/sounder-sim/DgmFingerprint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace
{
std::string numbered(const char* type, std::uint32_t n)
{
    qrxtest::DgmHeaderSpec header;
    header.timeSec = 1700000000 + n;
    return qrxtest::makeGeneric(type, header, 40);
}

struct StreamCase
{
    const char* name;
    std::vector<std::string> line;
    bool whole;
    std::uint64_t head;
};

void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << c.name;
}

// The stream: #SKM 0..3 and #MWC 0..2, interleaved.
const std::vector<std::string> kStream = {numbered("#SKM", 0), numbered("#MWC", 0), numbered("#SKM", 1),
                                          numbered("#MWC", 1), numbered("#SKM", 2), numbered("#MWC", 2),
                                          numbered("#SKM", 3)};

std::string changed(std::string dgm)
{
    dgm[20] ^= 1;
    return dgm;
}

const StreamCase kCases[] = {
    {"everything", kStream, true, 0},
    {"heads_of_both_types", {numbered("#MWC", 2), numbered("#SKM", 2), numbered("#SKM", 3)}, true, 4},
    {"types_in_another_order",
     {numbered("#MWC", 0), numbered("#MWC", 1), numbered("#MWC", 2), numbered("#SKM", 0), numbered("#SKM", 1),
      numbered("#SKM", 2), numbered("#SKM", 3)},
     true,
     0},
    {"one_missing_within", {numbered("#SKM", 0), numbered("#SKM", 2), numbered("#SKM", 3)}, false, 0},
    {"one_changed",
     {numbered("#SKM", 0), changed(numbered("#SKM", 1)), numbered("#SKM", 2), numbered("#SKM", 3)},
     false,
     0},
    {"reordered",
     {numbered("#SKM", 1), numbered("#SKM", 0), numbered("#SKM", 2), numbered("#SKM", 3)},
     false,
     0},
    {"more_than_sent",
     {numbered("#SKM", 0), numbered("#SKM", 1), numbered("#SKM", 2), numbered("#SKM", 3),
      numbered("#SKM", 3)},
     false,
     0},
};

class StreamCheckTest : public ::testing::TestWithParam<StreamCase>
{
protected:
    void SetUp() override { m_folder = qrxtest::makeTempFolder("stream-check"); }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::filesystem::path m_folder;
};

TEST_P(StreamCheckTest, FindsTheHeadAndEveryDifference)
{
    const StreamCase& c = GetParam();
    const std::string fingerprints = (m_folder / "fingerprints.bin").string();
    const std::string line = (m_folder / "line.vlall").string();
    {
        std::ofstream out(fingerprints, std::ios::binary);
        for (const std::string& dgm : kStream)
        {
            const tagDgmFingerprint fingerprint = fingerprintOf(dgm.data(), dgm.size());
            out.write(reinterpret_cast<const char*>(&fingerprint), sizeof fingerprint);
        }
        std::ofstream file(line, std::ios::binary);
        for (const std::string& dgm : c.line)
            file << dgm;
    }
    const CStreamCheck::tagResult result = CStreamCheck::check(fingerprints, line);
    EXPECT_EQ(result.whole, c.whole) << result.report;
    EXPECT_EQ(result.sent, kStream.size());
    EXPECT_EQ(result.logged, c.line.size());
    if (c.whole)
    {
        EXPECT_EQ(result.head, c.head) << result.report;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StreamCheckTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StreamCase>& info)
                         { return std::string(info.param.name); });
} // namespace
