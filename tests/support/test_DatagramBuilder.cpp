#include "tests/support/DatagramBuilder.h"

#include "util/CDgmCheck.h"
#include "util/CVlallUtils.h"

#include <gtest/gtest.h>

using namespace qrxtest;

namespace
{

std::uint16_t u16(const std::string& dgm, std::size_t offset)
{
    return vlall::readLE<std::uint16_t>(dgm.data() + offset);
}

// The join rule of the reassembly engine: partition 1 less its trailing size, then each later
// partition less its 24 header and record bytes, the common part it repeats and its trailing
// size; the record becomes {1, 1} and the new total goes to both ends.
std::string join(const std::vector<std::string>& parts, bool versionFlag)
{
    std::string joined = parts.front().substr(0, parts.front().size() - 4);
    std::size_t cmn = versionFlag ? u16(parts.front(), 24) : 0;
    for (std::size_t k = 1; k < parts.size(); ++k)
    {
        if (parts[k].compare(4, 4, "#MST") == 0)
            cmn = u16(parts[k], 24);
        const std::size_t drop = 24 + cmn;
        joined += parts[k].substr(drop, parts[k].size() - drop - 4);
    }
    joined.append(4, '\0');
    putU16(joined, 20, 1);
    putU16(joined, 22, 1);
    putU32(joined, 0, std::uint32_t(joined.size()));
    putU32(joined, joined.size() - 4, std::uint32_t(joined.size()));
    return joined;
}

bool passesChecks(const std::string& dgm)
{
    return CDgmCheck::checkMarker(dgm) && CDgmCheck::checkSizeVerification(dgm) &&
           CDgmCheck::checkConsistency(dgm, true);
}

TEST(DatagramBuilder, BuiltDatagramsPassTheChecks)
{
    MrzSpec mrz;
    mrz.numSoundings = 4;
    for (const std::string& dgm :
         {makeMrz(mrz), makeSpo({}), makeMwc({}), makeMst({}), makeSkm({}), makeGeneric("#SVP")})
        EXPECT_TRUE(passesChecks(dgm)) << dgm.substr(4, 4);
}

TEST(DatagramBuilder, SizesCanBeBroken)
{
    const std::string dgm = DatagramBuilder("#SPO").appendZeros(8).leadingSize(7).trailingSize(9).build();
    ASSERT_EQ(dgm.size(), 32u);
    EXPECT_EQ(vlall::readLE<std::uint32_t>(dgm.data()), 7u);
    EXPECT_EQ(vlall::readLE<std::uint32_t>(dgm.data() + 28), 9u);
    EXPECT_EQ(DatagramBuilder("#SPO").withoutTrailer().build().size(), 20u);
}

TEST(DatagramBuilder, SpoFieldsAtTheirOffsets)
{
    SpoSpec spec;
    spec.sensorStatus = 3;
    spec.latitude_deg = 59.5;
    spec.longitude_deg = 10.25;
    spec.course_deg = 123.5f;
    spec.sensorText = "GGA";
    const std::string spo = makeSpo(spec);
    EXPECT_EQ(spo.size(), 68u + 3u + 4u);
    EXPECT_EQ(spo[24], 3);
    EXPECT_EQ(CVlallUtils::field<double>(spo, 40), 59.5);
    EXPECT_EQ(CVlallUtils::field<double>(spo, 48), 10.25);
    EXPECT_EQ(CVlallUtils::field<float>(spo, 60), 123.5f);
    EXPECT_EQ(spo.substr(68, 3), "GGA");
}

TEST(DatagramBuilder, SkmHeadingOfTheFirstSampleAtOffset80)
{
    SkmSpec spec;
    spec.sensorStatus = 0x11;
    spec.dataContents = 0x0004;
    spec.headings = {271.5f, 1.0f};
    const std::string skm = makeSkm(spec);
    EXPECT_EQ(std::uint8_t(skm[23]), 0x11);
    EXPECT_EQ(CVlallUtils::field<std::uint16_t>(skm, 30), 0x0004);
    EXPECT_EQ(CVlallUtils::field<float>(skm, 80), 271.5f);
    EXPECT_EQ(CVlallUtils::field<std::uint16_t>(skm, 26), 2);
    EXPECT_EQ(CVlallUtils::field<float>(skm, 32 + 132 + 48), 1.0f) << "132-byte samples from offset 32";
    EXPECT_EQ(skm.size(), 20u + 12u + 2u * 132u + 4u);
}

struct SplitRow
{
    const char* name;
    std::string whole;
    int count;
    bool versionFlag;     // keyed by ping counter and fan (the engine's version flag)
    std::size_t repeated; // common-part bytes each later partition repeats
};

class PartitionSplit : public ::testing::TestWithParam<SplitRow>
{
};

TEST_P(PartitionSplit, PartitionsJoinBackToTheExpectedDatagram)
{
    const SplitRow& row = GetParam();
    const PartitionSet set = splitIntoPartitions(row.whole, row.count);
    ASSERT_EQ(set.partitions.size(), std::size_t(row.count));
    std::size_t payload = 0;
    for (int k = 0; k < row.count; ++k)
    {
        const std::string& part = set.partitions[std::size_t(k)];
        EXPECT_TRUE(passesChecks(part)) << k;
        EXPECT_EQ(CVlallUtils::partition(part).numOfDgms, row.count);
        EXPECT_EQ(CVlallUtils::partition(part).dgmNum, k + 1);
        EXPECT_EQ(part.substr(8, 12), row.whole.substr(8, 12)) << "header fields of partition " << k + 1;
        payload += part.size() - 28 - (k == 0 ? u16(row.whole, 24) : row.repeated);
    }
    EXPECT_EQ(payload, row.whole.size() - 28 - u16(row.whole, 24));
    EXPECT_EQ(set.expectedJoin, join(set.partitions, row.versionFlag));
    EXPECT_EQ(set.expectedJoin.substr(24), row.whole.substr(24));
    EXPECT_EQ(CVlallUtils::partition(set.expectedJoin).numOfDgms, 1);
}

MrzSpec mrzOfVersion(std::uint8_t version)
{
    MrzSpec spec;
    spec.header.version = version;
    spec.numSoundings = 10;
    return spec;
}

INSTANTIATE_TEST_SUITE_P(
    Types, PartitionSplit,
    ::testing::Values(SplitRow{"mrz_v3_repeats_common_part", makeMrz(mrzOfVersion(3)), 3, true, 12},
                      SplitRow{"mrz_v2_does_not", makeMrz(mrzOfVersion(2)), 3, false, 0},
                      SplitRow{"mwc_v2_repeats_common_part", makeMwc({}), 4, true, 12},
                      SplitRow{"mwc_v1_does_not", makeMwc({{1, 0, 0, 0, 0}}), 2, false, 0},
                      SplitRow{"mst_always_repeats_its_own", makeMst({{0, 0, 0, 0, 0}}), 2, false, 8},
                      SplitRow{"single_partition", makeMrz(mrzOfVersion(3)), 1, true, 12}),
    [](const ::testing::TestParamInfo<SplitRow>& info) { return std::string(info.param.name); });

TEST(DatagramBuilder, SplittingADatagramWithoutCommonPartIsRefused)
{
    EXPECT_THROW(splitIntoPartitions(DatagramBuilder("#MRZ").build(), 2), std::invalid_argument);
    EXPECT_THROW(splitIntoPartitions(makeMrz({}), 0), std::invalid_argument);
}

} // namespace
