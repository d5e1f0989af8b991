// The "#MND" record's blocks: the offset table, the sensor samples and the position text.
#include "makeXYZ_RT/CMndRecord.h"

#include "tests/support/DatagramBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qrxtest;

namespace
{

std::string recordBytes(const CMndRecord& r)
{
    return std::string(r.data(), CMndRecord::SIZE);
}

// An "#SK<n>" copy with `count` samples; sample s is filled with uint8(0x40 + s).
std::string skWith(int n, std::uint16_t count)
{
    SkmSpec spec;
    spec.header = DgmHeaderSpec{1, 44, 2043, static_cast<std::uint32_t>(1000 + n), static_cast<std::uint32_t>(2000 + n)};
    spec.headings.assign(count, 0.0f);
    std::string sk = makeSkm(spec);
    sk[7] = static_cast<char>('0' + n);
    for (std::size_t s = 0; s < count; ++s)
        std::memset(&sk[32 + 132 * s], 0x40 + static_cast<int>(s), 132);
    return sk;
}

bool allZeroOutside(const std::string& r, std::size_t from, std::size_t to)
{
    for (std::size_t i = 12; i < r.size(); ++i)
        if ((i < from || i >= to) && r[i] != 0)
            return false;
    return true;
}

} // namespace

TEST(MndRecord, HeaderAfterReset)
{
    CMndRecord record;
    record.reset(44, 2043);
    const std::string r = recordBytes(record);
    EXPECT_EQ(r.substr(0, 12), std::string("\x9c\x16\x00\x00#MND\x00\x2c\xfb\x07", 12));
    EXPECT_TRUE(allZeroOutside(r, 0, 0));
}

TEST(MndRecord, SensorBlocksAtTheirOffsets)
{
    // presence, info, sample: "#SK0"'s sample sits 2 bytes earlier than the others'.
    const std::size_t blocks[6][3] = {{198, 200, 212}, {344, 346, 360}, {492, 494, 508},
                                      {640, 642, 656}, {788, 790, 804}, {936, 938, 952}};
    for (int n = 0; n < 6; ++n)
    {
        CMndRecord record;
        const std::string sk = skWith(n, 3);
        record.fillSensorBlock(static_cast<std::size_t>(n), DgmView(sk));
        const std::string r = recordBytes(record);
        EXPECT_EQ(r[blocks[n][0]], 1) << n;
        EXPECT_EQ(r.substr(blocks[n][1], 12), sk.substr(20, 12)) << n;
        EXPECT_EQ(r.substr(blocks[n][2], 132), std::string(132, 0x42)) << "the last sample, " << n;
        EXPECT_TRUE(allZeroOutside(r, blocks[n][0], blocks[n][2] + 132)) << n;
    }
}

TEST(MndRecord, SensorBlockWithoutUsableSample)
{
    CMndRecord record;
    const std::string none = skWith(2, 0);
    record.fillSensorBlock(2, DgmView(none));
    std::string r = recordBytes(record);
    EXPECT_EQ(r.substr(494, 12), none.substr(20, 12)) << "info bytes are filled";
    EXPECT_EQ(r[492], 0);

    // A sample count that claims more samples than the datagram holds leaves the block empty.
    CMndRecord claimed;
    std::string sk = skWith(1, 2);
    putU16(sk, 26, 5);
    claimed.fillSensorBlock(1, DgmView(sk));
    EXPECT_TRUE(allZeroOutside(recordBytes(claimed), 0, 0));
}

TEST(MndRecord, PositionTextBySize)
{
    struct
    {
        std::size_t spoSize;
        std::size_t textLength; // characters copied; a NUL follows a shorter text than 250
    } const cases[] = {{80, 8}, {322, 250}, {323, 0}, {60, 0}, {72, 0}};
    for (const auto& c : cases)
    {
        SpoSpec spec;
        spec.sensorText = c.spoSize >= 72 ? std::string(c.spoSize - 72, 'T') : std::string();
        std::string spo = makeSpo(spec);
        if (c.spoSize < 72)
        {
            spo.resize(c.spoSize);
            putU32(spo, 0, static_cast<std::uint32_t>(c.spoSize));
        }
        ASSERT_EQ(spo.size(), c.spoSize);
        CMndRecord record;
        record.fillPositionText(DgmView(spo));
        const std::string r = recordBytes(record);
        EXPECT_EQ(r.substr(1464, c.textLength), std::string(c.textLength, 'T')) << c.spoSize;
        EXPECT_TRUE(allZeroOutside(r, 1464, 1464 + c.textLength)) << c.spoSize;
    }
}

TEST(MndRecord, CopyBlocksStayInsideTheirAreaAndTheirSource)
{
    // An "#IIP" longer than its 2000-byte area is cut to the area; the "#IOP" area follows.
    CMndRecord record;
    const std::string iip = makeGeneric("#IIP", {}, 2100);
    record.fillCopyBlock(CMndRecord::ECopyBlock::IIP, DgmView(iip));
    std::string r = recordBytes(record);
    EXPECT_EQ(r[1784], 1);
    EXPECT_EQ(r.substr(1785, 2000), iip.substr(0, 2000));
    EXPECT_EQ(r[3785], 0);
    EXPECT_TRUE(allZeroOutside(r, 1784, 3785));

    // A short "#SCL" is copied as far as it goes; the rest of its area stays 0.
    CMndRecord shortCopy;
    const std::string scl = makeGeneric("#SCL", {}, 16);
    shortCopy.fillCopyBlock(CMndRecord::ECopyBlock::SCL, DgmView(scl));
    r = recordBytes(shortCopy);
    EXPECT_EQ(r.substr(1160, scl.size()), scl);
    EXPECT_TRUE(allZeroOutside(r, 1156, 1160 + scl.size()));
}
