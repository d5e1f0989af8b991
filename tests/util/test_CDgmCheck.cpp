#include "util/CDgmCheck.h"

#include "tests/support/DatagramBuilder.h"
#include "util/SounderModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace qrxtest;

namespace
{

struct SounderFilter
{
    int model;
    int serial;
};

// The checks in the order the link applies them; the first failure wins.
CDgmCheckResult runChecks(DgmView dgm, std::optional<SounderFilter> filter)
{
    CDgmCheckResult result = CDgmCheck::checkMarker(dgm);
    if (result)
        result = CDgmCheck::checkSizeVerification(dgm);
    if (result)
        result = CDgmCheck::checkConsistency(dgm, true);
    if (result && filter)
        result = CDgmCheck::checkSounder(dgm, filter->model, filter->serial);
    return result;
}

std::string raw(std::initializer_list<unsigned char> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

const DgmHeaderSpec SOUNDER{1, 7, sounder::VXB1, 1700000000, 5};

std::string spo()
{
    SpoSpec spec;
    spec.header = SOUNDER;
    return makeSpo(spec);
}

std::string mrz(std::uint16_t numOfDgms = 1, std::uint16_t dgmNum = 1)
{
    MrzSpec spec;
    spec.header = SOUNDER;
    spec.numOfDgms = numOfDgms;
    spec.dgmNum = dgmNum;
    return makeMrz(spec);
}

std::string withExtraBytes(std::string dgm, std::uint32_t last)
{
    dgm.append(4, '\0');
    putU32(dgm, dgm.size() - 4, last);
    return dgm;
}

// An exact-size heap copy, so that the sanitizer catches any read past the received bytes.
std::unique_ptr<char[]> exactCopy(const std::string& bytes)
{
    auto copy = std::make_unique<char[]>(std::max<std::size_t>(bytes.size(), 1));
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return copy;
}

struct CheckRow
{
    const char* name;
    std::string bytes;
    std::optional<SounderFilter> filter;
    CDgmCheckResult::Check failed;
    std::string text;
};

class DgmCheckTable : public ::testing::TestWithParam<CheckRow>
{
};

TEST_P(DgmCheckTable, FirstFailingCheckAndItsText)
{
    const CheckRow& row = GetParam();
    const std::unique_ptr<char[]> bytes = exactCopy(row.bytes);
    const CDgmCheckResult result = runChecks(DgmView(bytes.get(), row.bytes.size()), row.filter);
    EXPECT_EQ(result.check(), row.failed);
    EXPECT_EQ(result.ok(), row.failed == CDgmCheckResult::OK);
    EXPECT_EQ(result.text(), row.text);
}

const std::uint32_t SPO_SIZE = std::uint32_t(spo().size());

INSTANTIATE_TEST_SUITE_P(
    Datagrams, DgmCheckTable,
    ::testing::Values(
        CheckRow{"whole_mrz", mrz(), std::nullopt, CDgmCheckResult::OK, ""},
        CheckRow{"whole_spo_of_our_sounder", spo(), SounderFilter{sounder::VXB1, 7}, CDgmCheckResult::OK, ""},
        CheckRow{"empty", "", std::nullopt, CDgmCheckResult::MARKER, "Invalid datagram: # not found"},
        CheckRow{"four_bytes", raw({4, 0, 0, 0}), std::nullopt, CDgmCheckResult::MARKER,
                 "Invalid datagram: # not found"},
        CheckRow{"text_sentence", "$VLORV,1,line*00\n\r", std::nullopt, CDgmCheckResult::MARKER,
                 "Invalid datagram: # not found"},
        CheckRow{
            "trailing_size_differs", DatagramBuilder("#SPO").appendZeros(48).trailingSize(1234).build(),
            std::nullopt, CDgmCheckResult::SIZE_VERIFICATION,
            "CSocketInterf::recvCallbackFunc(): ERROR: Failed to verify VX-datagram on socket. Type:#SPO"},
        CheckRow{
            "five_bytes", raw({5, 0, 0, 0, '#'}), std::nullopt, CDgmCheckResult::SIZE_VERIFICATION,
            std::string(
                "CSocketInterf::recvCallbackFunc(): ERROR: Failed to verify VX-datagram on socket. Type:#")},
        CheckRow{"more_received_both_copies_hold_size", withExtraBytes(spo(), SPO_SIZE), std::nullopt,
                 CDgmCheckResult::OK, ""},
        CheckRow{"more_received_inner_copy_wrong",
                 withExtraBytes(DatagramBuilder("#SPO").appendZeros(64).trailingSize(77).build(), 88),
                 std::nullopt, CDgmCheckResult::CONSISTENCY,
                 "Datagram consistency error:  #SPO Start length/Stop length: 88 / 77"},
        CheckRow{"declared_size_beyond_received",
                 DatagramBuilder("#MRZ")
                     .appendPartition(1, 1)
                     .appendZeros(40)
                     .leadingSize(1000)
                     .trailingSize(1000)
                     .build(),
                 std::nullopt, CDgmCheckResult::CONSISTENCY,
                 "Datagram consistency error:  #MRZ Start length/Stop length: 1000 /"},
        CheckRow{"shorter_than_header",
                 DatagramBuilder("#ABC").leadingSize(12).withoutTrailer().build().substr(0, 8) +
                     raw({12, 0, 0, 0}),
                 std::nullopt, CDgmCheckResult::CONSISTENCY,
                 "Datagram consistency error:  #ABC Start length/Stop length: 12 / 12"},
        CheckRow{"mrz_of_24_bytes_reads_trailer_as_partition", DatagramBuilder("#MRZ").build(), std::nullopt,
                 CDgmCheckResult::OK, ""},
        CheckRow{"mrz_of_22_bytes_has_no_partition_record",
                 DatagramBuilder("#MRZ", {0, 0, 0, 0, 0x00160000})
                     .leadingSize(22)
                     .withoutTrailer()
                     .appendZeros(2)
                     .build(),
                 std::nullopt, CDgmCheckResult::PARTITION,
                 "Datagram consistency error:  #MRZ datagram  0 of  0"},
        CheckRow{"mrz_partition_beyond_count", mrz(3, 4), std::nullopt, CDgmCheckResult::PARTITION,
                 "Datagram consistency error:  #MRZ datagram  4 of  3"},
        CheckRow{"mwc_partition_beyond_count", makeMwc({SOUNDER, 2, 3}), std::nullopt,
                 CDgmCheckResult::PARTITION, "Datagram consistency error:  #MWC datagram  3 of  2"},
        CheckRow{"mst_partition_zero_of_zero_passes", makeMst({SOUNDER, 0, 0}), std::nullopt,
                 CDgmCheckResult::OK, ""},
        CheckRow{"skm_partition_values_are_not_tested",
                 DatagramBuilder("#SKM").appendPartition(3, 4).appendZeros(40).build(), std::nullopt,
                 CDgmCheckResult::OK, ""},
        CheckRow{"other_model", spo(), SounderFilter{sounder::VXB2, 7}, CDgmCheckResult::SOUNDER_FILTER,
                 "Filtered out datagram from sounder  641  Serial  7"},
        CheckRow{"other_serial", spo(), SounderFilter{sounder::VXB1, 8}, CDgmCheckResult::SOUNDER_FILTER,
                 "Filtered out datagram from sounder  641  Serial  7"},
        CheckRow{"serial_101_passes_everyone", spo(), SounderFilter{1, 101}, CDgmCheckResult::OK, ""},
        CheckRow{"serial_102_passes_everyone", spo(), SounderFilter{1, 102}, CDgmCheckResult::OK, ""},
        CheckRow{"model_code_compared_signed", makeSpo({DgmHeaderSpec{0, 3, 0xFFFF, 0, 0}}),
                 SounderFilter{-1, 3}, CDgmCheckResult::OK, ""}),
    [](const ::testing::TestParamInfo<CheckRow>& info) { return std::string(info.param.name); });

// A datagram received with more bytes than its size: what of it a reader walking a file by the
// size fields can take. The bytes past the size stay only as far as they are whole datagrams.
struct WalkRow
{
    const char* name;
    std::string bytes;
    std::size_t walkable;
};

class DgmWalkTable : public ::testing::TestWithParam<WalkRow>
{
};

TEST_P(DgmWalkTable, BytesPastTheSizeStayOnlyAsWholeDatagrams)
{
    const WalkRow& row = GetParam();
    const std::unique_ptr<char[]> bytes = exactCopy(row.bytes);
    const DgmView view(bytes.get(), row.bytes.size());
    ASSERT_TRUE(runChecks(view, std::nullopt)) << "the checks pass it";
    EXPECT_EQ(CDgmCheck::walkableLength(view), row.walkable);
}

// A 24-byte datagram followed by `tail` and the size again, so that the last four bytes agree.
std::string skm24With(const std::string& tail)
{
    return withExtraBytes(makeGeneric("#SKM", SOUNDER, 0) + tail, 24);
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams, DgmWalkTable,
    ::testing::Values(WalkRow{"exact", spo(), SPO_SIZE},
                      WalkRow{"one_byte_and_the_size_again", skm24With("x"), 24},
                      WalkRow{"four_bytes_past", withExtraBytes(spo(), SPO_SIZE), SPO_SIZE},
                      WalkRow{"a_whole_datagram_past", spo() + spo(), 2 * SPO_SIZE},
                      WalkRow{"two_whole_datagrams_past", spo() + makeGeneric("#SKM", SOUNDER, 8) + spo(),
                              2 * SPO_SIZE + 32},
                      WalkRow{"a_whole_datagram_then_bytes", skm24With(spo()), 24 + SPO_SIZE},
                      WalkRow{"no_marker_past",
                              skm24With(std::string("\x18\0\0\0$SKM") + std::string(12, '\0')), 24},
                      WalkRow{"size_below_the_header_past", skm24With(std::string("\x08\0\0\0#SKM")), 24}),
    [](const ::testing::TestParamInfo<WalkRow>& info) { return std::string(info.param.name); });

TEST(DgmCheck, ChecksReadNothingOfANullView)
{
    EXPECT_EQ(CDgmCheck::checkMarker({}).check(), CDgmCheckResult::MARKER);
    EXPECT_EQ(CDgmCheck::checkSizeVerification({}).check(), CDgmCheckResult::SIZE_VERIFICATION);
    EXPECT_EQ(CDgmCheck::checkConsistency({}, true).check(), CDgmCheckResult::CONSISTENCY);
    EXPECT_EQ(CDgmCheck::checkSounder({}, sounder::VXB1, 7).check(), CDgmCheckResult::SOUNDER_FILTER);
}

TEST(DgmCheck, PartitionTestOnlyWhenAsked)
{
    const std::string dgm = mrz(3, 4);
    EXPECT_TRUE(CDgmCheck::checkConsistency(dgm, false));
    EXPECT_FALSE(CDgmCheck::checkConsistency(dgm, true));
}

// Every cut of a valid datagram that is shorter than its declared size fails before the sounder
// filter; the exact-size copies let the sanitizer catch a read beyond the cut.
TEST(DgmCheck, EveryTruncationFailsWithoutReadingPastTheEnd)
{
    const std::string whole = mrz();
    for (std::size_t cut = 0; cut < whole.size(); ++cut)
    {
        auto bytes = std::make_unique<char[]>(cut == 0 ? 1 : cut);
        std::copy_n(whole.data(), cut, bytes.get());
        EXPECT_FALSE(runChecks(DgmView(bytes.get(), cut), SounderFilter{sounder::VXB1, 7})) << "cut " << cut;
    }
}

} // namespace
