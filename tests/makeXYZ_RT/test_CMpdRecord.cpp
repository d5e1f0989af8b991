// The "#MPD" ping-display record, byte for byte, with its limits and its repeat rule.
#include "makeXYZ_RT/CMpdRecord.h"

#include "tests/support/DatagramBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qrxtest;

namespace
{

std::string bytes(const QByteArray& a)
{
    return std::string(a.constData(), static_cast<std::size_t>(a.size()));
}

// An "#MRZ" with distinct values in every field the record's head takes.
std::string mrzWith(std::uint16_t soundings, std::uint16_t extra, std::uint16_t ping = 7,
                    std::uint8_t fan = 1, MrzLayout* layout = nullptr)
{
    MrzSpec spec;
    spec.header = DgmHeaderSpec{3, 44, 2043, 1700000000, 123456789};
    spec.pingCnt = ping;
    spec.rxFansPerPing = 2;
    spec.rxFanIndex = fan;
    spec.numSoundings = soundings;
    spec.numExtraDetections = extra;
    spec.latitude = 59.5;
    spec.longitude = 10.25;
    MrzLayout at;
    std::string mrz = makeMrz(spec, &at);
    putU32(mrz, 136, 0xA1A2A3A4);
    putU32(mrz, 140, 0xB1B2B3B4);
    putU32(mrz, 144, 0xC1C2C3C4);
    putU8(mrz, 156, 0x5A);
    putU32(mrz, at.rxInfo + 8, 0xD1D2D3D4);
    putU16(mrz, at.rxInfo + 4, std::uint16_t(soundings > 0 ? soundings - 1 : 0)); // valid beams
    if (layout != nullptr)
        *layout = at;
    return mrz;
}

// The head as the record's table lays it out, read from the "#MRZ" independently of the builder.
std::string expectedHead(const std::string& mrz, const MrzLayout& at, std::uint32_t entries)
{
    std::string head(80, '\0');
    const std::uint32_t size = 80 + 44 * entries;
    std::memcpy(&head[0], &size, 4);
    std::memcpy(&head[4], "#MPD", 4);
    head.replace(8, 12, mrz.substr(8, 12));
    head.replace(20, 8, mrz.substr(24, 8));
    head.replace(28, 4, mrz.substr(32, 4));
    head.replace(32, 4, mrz.substr(140, 4));
    head.replace(36, 4, mrz.substr(144, 4));
    head.replace(40, 2, mrz.substr(at.rxInfo + 2, 2));
    head.replace(42, 2, mrz.substr(at.rxInfo + 4, 2));
    head.replace(44, 2, mrz.substr(at.rxInfo + 26, 2));
    head.replace(48, 4, mrz.substr(136, 4));
    head.replace(52, 4, mrz.substr(at.rxInfo + 8, 4));
    head.replace(56, 8, mrz.substr(160, 8));
    head.replace(64, 8, mrz.substr(168, 8));
    head[72] = mrz[156];
    return head;
}

// Entry k from sounding k, whose byte b reads uint8(k + b) (the builder's pattern).
std::string expectedEntry(std::size_t k)
{
    auto b = [k](std::size_t i) { return static_cast<char>(static_cast<std::uint8_t>(k + i)); };
    std::string e;
    e += b(3);
    e += b(4);
    e += b(8);
    e += '\0';
    for (std::size_t i = 16; i < 20; ++i)
        e += b(i);
    for (std::size_t i = 48; i < 56; ++i)
        e += b(i);
    for (std::size_t i = 88; i < 108; ++i)
        e += b(i);
    e += b(112);
    e += b(113);
    for (std::size_t i = 38; i < 44; ++i)
        e += b(i);
    return e;
}

} // namespace

TEST(MpdRecord, GoldenBytesForZeroFifteenAnd256Soundings)
{
    struct
    {
        std::uint16_t soundings;
        std::uint16_t extra;
    } const cases[] = {{0, 0}, {15, 0}, {10, 5}, {256, 0}};
    for (const auto& c : cases)
    {
        CMpdRecord builder;
        MrzLayout at;
        const std::string mrz = mrzWith(c.soundings, c.extra, 7, 1, &at);
        const std::string record = bytes(builder.build(DgmView(mrz)));
        const std::size_t n = c.soundings + c.extra;
        ASSERT_EQ(record.size(), 80 + 44 * n) << n;
        EXPECT_EQ(record.substr(0, 80), expectedHead(mrz, at, static_cast<std::uint32_t>(n))) << n;
        for (std::size_t k = 0; k < n; ++k)
            ASSERT_EQ(record.substr(80 + 44 * k, 44), expectedEntry(k)) << "entry " << k << " of " << n;
    }
    EXPECT_EQ(80 + 256 * 44, 11344);
}

TEST(MpdRecord, OnlySoundingsInsideTheDatagramAndAtMost2048)
{
    CMpdRecord builder;
    MrzLayout at;
    std::string mrz = mrzWith(40, 0, 7, 1, &at);
    // Claim 100 soundings while 40 are there.
    putU16(mrz, at.rxInfo + 2, 100);
    std::string record = bytes(builder.build(DgmView(mrz)));
    ASSERT_EQ(record.size(), 80u + 40u * 44u);
    EXPECT_EQ(record.substr(40, 2), std::string("\x64\x00", 2)) << "the head keeps the announced count";

    // A received buffer shorter than dgmSize limits the entries too.
    const std::string cut = mrz.substr(0, at.soundings + 120 * 3 + 60);
    CMpdRecord fresh;
    record = bytes(fresh.build(DgmView(cut)));
    EXPECT_EQ(record.size(), 80u + 3u * 44u);

    CMpdRecord big;
    const std::string many = mrzWith(2100, 0, 8, 0);
    record = bytes(big.build(DgmView(many)));
    ASSERT_EQ(record.size(), CMpdRecord::BUFFER_SIZE);
    EXPECT_EQ(record.substr(80 + 44 * 2047, 44), expectedEntry(2047));
}

TEST(MpdRecord, SameFanTwiceInARowGivesNothing)
{
    CMpdRecord builder;
    const std::string fan0 = mrzWith(4, 0, 100, 0);
    const std::string fan1 = mrzWith(4, 0, 100, 1);
    EXPECT_FALSE(builder.build(DgmView(fan0)).isEmpty());
    EXPECT_TRUE(builder.build(DgmView(fan0)).isEmpty()) << "repeat";
    EXPECT_FALSE(builder.build(DgmView(fan1)).isEmpty());
    EXPECT_FALSE(builder.build(DgmView(fan0)).isEmpty()) << "only the fan built last is compared";
    // The first record of a process is built even for ping 0, fan 0.
    CMpdRecord first;
    EXPECT_FALSE(first.build(DgmView(mrzWith(1, 0, 0, 0))).isEmpty());
}

// Builders that share the record of the fan built last (the arrival path's and the PD tick's)
// never build one fan twice in a row between them; a builder of its own does.
TEST(MpdRecord, SharedLastBuiltFanSpansBuilders)
{
    const std::string fan0 = mrzWith(4, 0, 100, 0);
    const std::string fan1 = mrzWith(4, 0, 100, 1);
    CMpdRecord::LastBuilt shared;
    CMpdRecord arrival(&shared);
    CMpdRecord timed(&shared);
    CMpdRecord own;
    EXPECT_FALSE(arrival.build(DgmView(fan0)).isEmpty());
    EXPECT_TRUE(timed.build(DgmView(fan0)).isEmpty()) << "built last by the other builder";
    EXPECT_FALSE(own.build(DgmView(fan0)).isEmpty()) << "not sharing";
    EXPECT_FALSE(timed.build(DgmView(fan1)).isEmpty());
    EXPECT_TRUE(arrival.build(DgmView(fan1)).isEmpty());
    EXPECT_FALSE(arrival.build(DgmView(fan0)).isEmpty());
}

TEST(MpdRecord, NoRecordWhenAPartIsNotWhollyInside)
{
    MrzLayout at;
    const std::string mrz = mrzWith(4, 0, 9, 0, &at);
    struct
    {
        const char* name;
        std::size_t keep;
    } const cuts[] = {
        {"ping info cut", at.pingInfo + 20},
        {"receive info cut", at.rxInfo + 10},
    };
    for (const auto& c : cuts)
    {
        CMpdRecord builder;
        EXPECT_TRUE(builder.build(DgmView(mrz.data(), c.keep)).isEmpty()) << c.name;
        // The fan is remembered, so the whole datagram of the same fan gives nothing either.
        EXPECT_TRUE(builder.build(DgmView(mrz)).isEmpty()) << c.name;
    }
    CMpdRecord builder;
    EXPECT_TRUE(builder.build(DgmView()).isEmpty());
    EXPECT_TRUE(builder.build(DgmView(mrz.data(), 20)).isEmpty()) << "only the header";
}
