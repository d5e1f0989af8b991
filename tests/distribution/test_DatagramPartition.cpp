// Cutting large datagrams into parts of at most one UDP datagram each.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "distribution/DatagramPartition.h"

namespace
{

std::uint32_t readLE32(const QByteArray& bytes, int offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

std::uint16_t readLE16(const QByteArray& bytes, int offset)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                      static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

// A datagram of `size` bytes: size field, "#MRZ", a byte pattern, partition {1,1}, trailing size.
QByteArray datagram(int size, std::uint32_t sizeField)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    auto put32 = [&](int offset, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<char>(value >> (8 * i));
    };
    put32(0, sizeField);
    std::memcpy(bytes.data() + 4, "#MRZ", 4);
    bytes[20] = 1, bytes[21] = 0, bytes[22] = 1, bytes[23] = 0;
    put32(size - 4, sizeField);
    return bytes;
}

struct tagPartitionCase
{
    const char* name;
    int size;
    std::vector<int> partSizes; // empty: returned whole
};

void PrintTo(const tagPartitionCase& c, std::ostream* out)
{
    *out << c.name;
}

class PartitionTable : public ::testing::TestWithParam<tagPartitionCase>
{
};

TEST_P(PartitionTable, PartsCarryHeaderRecordSlicesAndTheirLength)
{
    const tagPartitionCase& c = GetParam();
    const QByteArray data = datagram(c.size, static_cast<std::uint32_t>(c.size));
    const std::vector<QByteArray> parts = partitionDatagram(data);
    if (c.partSizes.empty())
    {
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0], data);
        return;
    }
    ASSERT_EQ(parts.size(), c.partSizes.size());
    const int count = static_cast<int>(parts.size());
    QByteArray joined;
    for (int k = 0; k < count; ++k)
    {
        const QByteArray& part = parts[static_cast<std::size_t>(k)];
        SCOPED_TRACE("part " + std::to_string(k + 1));
        ASSERT_EQ(part.size(), c.partSizes[static_cast<std::size_t>(k)]);
        EXPECT_EQ(readLE32(part, 0), static_cast<std::uint32_t>(part.size()));
        EXPECT_EQ(readLE32(part, part.size() - 4), static_cast<std::uint32_t>(part.size()));
        EXPECT_EQ(part.mid(4, 16), data.mid(4, 16)) << "header";
        EXPECT_EQ(readLE16(part, 20), count);
        EXPECT_EQ(readLE16(part, 22), k + 1);
        const bool last = k == count - 1;
        if (k == 0)
            joined += part.left(kPartitionPayload);
        else
            joined += part.mid(24, part.size() - 24 - (last ? 0 : 4));
    }
    // The slices put together give the original back, apart from the rewritten fields.
    ASSERT_EQ(joined.size(), data.size());
    EXPECT_EQ(joined.mid(24, data.size() - 28), data.mid(24, data.size() - 28));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PartitionTable,
    ::testing::Values(tagPartitionCase{"AtTheLimitWhole", kPartitionPayload, {}},
                      tagPartitionCase{"TwoParts", 100000, {64024, 36004}},
                      tagPartitionCase{"ThreeParts", 150000, {64024, 64048, 24 + 150000 - 2 * 64020}},
                      tagPartitionCase{"LastSliceExactlyTheTrailingSize", 64020 + 4, {64024, 28}},
                      // Fewer than 4 bytes left: they join the part before.
                      tagPartitionCase{"ShortLastSliceJoinsTheOneBefore", 2 * 64020 + 3, {64024, 24 + 64023}},
                      tagPartitionCase{"ShortTailOfOnePartStaysWhole", 64020 + 2, {}}),
    [](const ::testing::TestParamInfo<tagPartitionCase>& info) { return std::string(info.param.name); });

TEST(Partition, SizeFieldOrLengthAtMostTheLimitGivesTheDatagramWhole)
{
    const QByteArray smallField = datagram(100000, 5000);
    EXPECT_EQ(partitionDatagram(smallField), std::vector<QByteArray>{smallField});
    const QByteArray shortData = datagram(300, 100000);
    EXPECT_EQ(partitionDatagram(shortData), std::vector<QByteArray>{shortData});
    EXPECT_EQ(partitionDatagram(QByteArray()), std::vector<QByteArray>{QByteArray()});
}

} // namespace
