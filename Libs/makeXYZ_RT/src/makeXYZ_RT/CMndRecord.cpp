#include "makeXYZ_RT/CMndRecord.h"

#include "util/CVlallUtils.h"

#include <cstring>

namespace
{

struct tagSensorBlock
{
    std::size_t presence;
    std::size_t info;   // bytes 20..27 and 28..31 of the datagram
    std::size_t sample; // the last 132-byte sample
};

// "#SK0"'s sample sits 2 bytes closer to its info than the others'.
constexpr tagSensorBlock SENSOR_BLOCK_TABLE[CMndRecord::SENSOR_BLOCKS] = {
    {198, 200, 212}, {344, 346, 360}, {492, 494, 508}, {640, 642, 656}, {788, 790, 804}, {936, 938, 952},
};

struct tagCopyBlock
{
    std::size_t presence;
    std::size_t area;
    std::size_t length; // bytes 0..length-1 of the datagram
};

constexpr tagCopyBlock COPY_BLOCKS[] = {
    {1156, 1160, 100},  // "#SCL"
    {1260, 1264, 92},   // "#SDE"
    {1392, 1396, 68},   // "#SPO"
    {1716, 1720, 64},   // "#SVT"
    {1784, 1785, 2000}, // "#IIP", whole (cut to the area)
    {3785, 3786, 2002}, // "#IOP", whole (cut to the area)
};

constexpr std::size_t SK_INFO_OFFSET = 20;
constexpr std::size_t SK_INFO_SIZE = 12;
constexpr std::size_t SK_SAMPLE_COUNT = 26;
constexpr std::size_t SK_SAMPLES = 32;

// Copies up to `n` bytes of the datagram from `from`, as far as they lie inside it.
void copyInside(char* to, DgmView dgm, std::size_t from, std::size_t n)
{
    const std::size_t limit = CVlallUtils::limit(dgm);
    if (from >= limit)
        return;
    std::memcpy(to, dgm.data + from, n < limit - from ? n : limit - from);
}

} // namespace

CMndRecord::CMndRecord()
{
    reset(0, 0);
}

void CMndRecord::reset(std::uint8_t serial, std::uint16_t model)
{
    std::memset(m_bytes, 0, SIZE);
    vlall::writeLE(m_bytes, static_cast<std::uint32_t>(SIZE));
    std::memcpy(m_bytes + 4, "#MND", 4);
    m_bytes[9] = static_cast<char>(serial);
    vlall::writeLE(m_bytes + 10, model);
}

void CMndRecord::setTime(std::int32_t seconds, std::int32_t nanoseconds)
{
    vlall::writeLE(m_bytes + OFS_TIME_SEC, seconds);
    vlall::writeLE(m_bytes + OFS_TIME_NANOSEC, nanoseconds);
}

void CMndRecord::takeTimeIfNone(DgmView dgm)
{
    if (vlall::readLE<std::int32_t>(m_bytes + OFS_TIME_SEC) != NO_TIME)
        return;
    setTime(CVlallUtils::field<std::int32_t>(dgm, vlall::OFS_TIME_SEC),
            CVlallUtils::field<std::int32_t>(dgm, vlall::OFS_TIME_NANOSEC));
}

void CMndRecord::setModes(std::int32_t processingMode, std::int32_t loggingMode)
{
    vlall::writeLE(m_bytes + OFS_PROCESSING_MODE, processingMode);
    vlall::writeLE(m_bytes + OFS_LOGGING_MODE, loggingMode);
}

void CMndRecord::fillSensorBlock(std::size_t n, DgmView sk)
{
    if (n >= SENSOR_BLOCKS)
        return;
    const tagSensorBlock& block = SENSOR_BLOCK_TABLE[n];
    const auto count = CVlallUtils::field<std::uint16_t>(sk, SK_SAMPLE_COUNT);
    if (count == 0)
    {
        copyInside(m_bytes + block.info, sk, SK_INFO_OFFSET, SK_INFO_SIZE);
        return;
    }
    // A datagram whose last sample lies outside it is not summarised at all.
    const std::size_t last = SK_SAMPLES + SAMPLE_SIZE * (count - 1u);
    const std::size_t limit = CVlallUtils::limit(sk);
    if (last > limit || SAMPLE_SIZE > limit - last)
        return;
    copyInside(m_bytes + block.info, sk, SK_INFO_OFFSET, SK_INFO_SIZE);
    std::memcpy(m_bytes + block.sample, sk.data + last, SAMPLE_SIZE);
    m_bytes[block.presence] = 1;
}

void CMndRecord::fillCopyBlock(ECopyBlock which, DgmView dgm)
{
    const tagCopyBlock& block = COPY_BLOCKS[static_cast<std::size_t>(which)];
    copyInside(m_bytes + block.area, dgm, 0, block.length);
    m_bytes[block.presence] = 1;
}

void CMndRecord::fillPositionText(DgmView spo)
{
    const auto size = CVlallUtils::field<std::uint32_t>(spo, 0);
    if (size < vlall::OFS_SPO_TEXT + vlall::TRAILER_SIZE)
        return;
    const std::size_t n = size - vlall::OFS_SPO_TEXT - vlall::TRAILER_SIZE;
    if (n > POSITION_TEXT_MAX)
        return;
    copyInside(m_bytes + OFS_SPO_TEXT, spo, vlall::OFS_SPO_TEXT, n);
    // The area is zeroed, so the NUL after a shorter text is already there.
}

void CMndRecord::setPositionSummary(float tide, std::int32_t northing, std::int32_t easting)
{
    vlall::writeLE(m_bytes + OFS_TIDE, tide);
    vlall::writeLE(m_bytes + OFS_NORTHING, northing);
    vlall::writeLE(m_bytes + OFS_EASTING, easting);
    m_bytes[OFS_POSITION_PRESENT] = m_bytes[OFS_SPO_PRESENT];
}
