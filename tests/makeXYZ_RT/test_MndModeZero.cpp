#include "makeXYZ_RT/MndModeZero.h"

#include "tests/makeXYZ_RT/FanFixture.h"
#include "tests/makeXYZ_RT/SvpFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace mndmode0;
using qrxtest::FanFixture;
using qrxtest::FanValues;

namespace
{

constexpr std::size_t kRecordSize = 5788;

float floatAt(const std::string& record, std::size_t offset)
{
    return vlall::readLE<float>(record.data() + offset);
}
std::int32_t intAt(const std::string& record, std::size_t offset)
{
    return vlall::readLE<std::int32_t>(record.data() + offset);
}

TEST(MndModeZero, WithoutMrzMarkersAndNoPresence)
{
    std::string record(kRecordSize, '\0');
    const std::string svp = qrxtest::makeSvp({{0.0f, 1500.0f}});
    tagInput in;
    in.svp = DgmView(svp);
    EXPECT_FALSE(fillBlocks(record.data(), in)); // no fan record: no fan block, no age limit
    EXPECT_EQ(record[OFS_PING_INFO_PRESENT], 0);
    EXPECT_EQ(record[OFS_COMMON_PRESENT], 0);
    EXPECT_EQ(record[OFS_RX_INFO_PRESENT], 0);
    EXPECT_EQ(floatAt(record, OFS_PING_INFO), -99999.0f);
    EXPECT_EQ(floatAt(record, OFS_PING_INFO_TAIL + 4), -99999.0f);
    EXPECT_EQ(intAt(record, OFS_COMMON_A), -1);
    EXPECT_EQ(vlall::readLE<std::uint16_t>(record.data() + OFS_RX_INFO), 9999);
    EXPECT_EQ(floatAt(record, OFS_RX_INFO + 8), -99999.0f);
    EXPECT_EQ(floatAt(record, OFS_SOUND_SPEED), -99999.0f); // an "#SVP" alone gives no speed
    EXPECT_EQ(intAt(record, OFS_FAN_BLOCK), 0);
}

TEST(MndModeZero, SingleHeadFanBlockAndAgeLimit)
{
    FanValues values;
    values.limitDepth = 100.0f;
    const FanFixture fan(values);
    std::string record(kRecordSize, '\0');
    tagInput in;
    in.mrz = DgmView(fan.mrz);
    in.currentFanRecord = fan.record.data();
    EXPECT_EQ(fillBlocks(record.data(), in), std::optional<std::uint32_t>(152000)); // (100 x 1.5 + 2) s
    EXPECT_EQ(record.substr(OFS_FAN_BLOCK, 40), fan.record.substr(0, 40));
    EXPECT_EQ(floatAt(record, OFS_SOUND_SPEED), -99999.0f); // no "#SVP"
    EXPECT_EQ(record.substr(OFS_SOUND_SPEED + 4, 24), fan.record.substr(44, 24));
}

// A matching pair: counts summed, depth and field 44 averaged, field 36 from fan 1, the larger
// limit depth, and fan 1's ping-information value at 56.
TEST(MndModeZero, DualHeadPairCombined)
{
    FanValues v0, v1;
    v0.limitDepth = 10.0f;
    v0.meanValue = 2.0f;
    v1.limitDepth = 20.0f;
    v1.meanValue = 4.0f;
    v1.depth = 26.5f;
    v1.countA = 4;
    v1.stbd = 7.5f;
    v1.fanIndex = 1;
    const FanFixture fan0(v0), fan1(v1);
    std::string second = fan1.mrz;
    qrxtest::MrzLayout layout;
    qrxtest::makeMrz({}, &layout);
    qrxtest::putF32(second, layout.pingInfo + PING_INFO_SECOND_FAN, 77.25f);
    std::string record(kRecordSize, '\0');
    tagInput in;
    in.mrz = DgmView(fan0.mrz);
    in.dualHead = true;
    in.pair[0] = tagFanView{fan0.record.data(), DgmView(fan0.mrz)};
    in.pair[1] = tagFanView{fan1.record.data(), DgmView(second)};

    EXPECT_EQ(fillBlocks(record.data(), in), std::optional<std::uint32_t>(32000));
    EXPECT_EQ(intAt(record, OFS_FAN_BLOCK + 12), 256 + 4);
    EXPECT_EQ(intAt(record, OFS_FAN_BLOCK + 16), 250 + 250);
    EXPECT_EQ(floatAt(record, OFS_FAN_BLOCK + 0), 26.0f);
    EXPECT_EQ(floatAt(record, OFS_FAN_BLOCK + 44), 3.0f);
    EXPECT_EQ(floatAt(record, OFS_FAN_BLOCK + 36), 7.5f);
    EXPECT_EQ(floatAt(record, OFS_FAN_BLOCK + 32), 40.5f); // from fan 0
    EXPECT_EQ(floatAt(record, OFS_PING_INFO + PING_INFO_SECOND_FAN), 77.25f);

    FanValues other = v1;
    other.ping = 99; // the pair is of another ping: no fan block
    const FanFixture stale(other);
    in.pair[1] = tagFanView{stale.record.data(), DgmView(stale.mrz)};
    std::string unmatched(kRecordSize, '\0');
    EXPECT_FALSE(fillBlocks(unmatched.data(), in));
    EXPECT_EQ(intAt(unmatched, OFS_FAN_BLOCK + 12), 0);
}

} // namespace
