#include "distribution/DatagramPartition.h"

#include <cstdint>
#include <cstring>

namespace
{

constexpr int kHeaderSize = 20;
constexpr int kPartHeadSize = 24; // header and partition record
constexpr int kSizeFieldSize = 4;

std::uint32_t readLengthLE(const char* at)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void putLengthLE(char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>(value >> (8 * i));
}

void putPartitionRecord(char* part, int count, int number)
{
    char* record = part + kHeaderSize;
    record[0] = static_cast<char>(count);
    record[1] = static_cast<char>(count >> 8);
    record[2] = static_cast<char>(number);
    record[3] = static_cast<char>(number >> 8);
}

QByteArray firstPart(const QByteArray& data, int count)
{
    QByteArray part(kPartitionPayload + kSizeFieldSize, Qt::Uninitialized);
    std::memcpy(part.data(), data.constData(), kPartitionPayload);
    const auto length = static_cast<std::uint32_t>(part.size());
    putLengthLE(part.data(), length);
    putPartitionRecord(part.data(), count, 1);
    putLengthLE(part.data() + kPartitionPayload, length);
    return part;
}

// Part number (2..count): the header, its partition record and its slice; a middle part gets
// a trailing size appended, the last one has the original's trailing size overwritten.
QByteArray laterPart(const QByteArray& data, int count, int number)
{
    const int offset = (number - 1) * kPartitionPayload;
    const bool last = number == count;
    const int slice = last ? data.size() - offset : kPartitionPayload;
    QByteArray part(kPartHeadSize + slice + (last ? 0 : kSizeFieldSize), Qt::Uninitialized);
    std::memcpy(part.data(), data.constData(), kHeaderSize);
    putPartitionRecord(part.data(), count, number);
    std::memcpy(part.data() + kPartHeadSize, data.constData() + offset, slice);
    const auto length = static_cast<std::uint32_t>(part.size());
    putLengthLE(part.data(), length);
    putLengthLE(part.data() + part.size() - kSizeFieldSize, length);
    return part;
}

} // namespace

std::vector<QByteArray> partitionDatagram(const QByteArray& data)
{
    const int size = data.size();
    if (size <= kPartitionPayload || readLengthLE(data.constData()) <= kPartitionPayload)
        return {data};
    int count = (size + kPartitionPayload - 1) / kPartitionPayload;
    if (size - (count - 1) * kPartitionPayload < kSizeFieldSize)
        --count;
    if (count == 1)
        return {data};

    std::vector<QByteArray> parts;
    parts.reserve(static_cast<std::size_t>(count));
    parts.push_back(firstPart(data, count));
    for (int number = 2; number <= count; ++number)
        parts.push_back(laterPart(data, count, number));
    return parts;
}
