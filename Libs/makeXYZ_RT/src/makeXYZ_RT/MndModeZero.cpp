#include "makeXYZ_RT/MndModeZero.h"

#include "makeXYZ_RT/SoundSpeed.h"

#include "util/CVlallUtils.h"

#include <algorithm>
#include <cstring>

namespace mndmode0
{
namespace
{

constexpr float kNoValue = -99999.0f;
constexpr std::uint16_t kNoCount = 9999;

// Copies up to `n` bytes of `dgm` from `part` (a pointer into it), never past its limit.
void copyPart(char* to, DgmView dgm, const char* part, std::size_t n)
{
    if (part)
        std::memcpy(to, part, std::min(n, CVlallUtils::bytesFrom(dgm, part)));
}

void copyRange(char* to, DgmView dgm, std::size_t offset, std::size_t n)
{
    if (offset < CVlallUtils::limit(dgm))
        copyPart(to, dgm, dgm.data + offset, n);
}

void fillFloats(char* to, std::size_t bytes, float value)
{
    for (std::size_t at = 0; at + 4 <= bytes; at += 4)
        vlall::writeLE(to + at, value);
}

void fillCounts(char* to, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k)
        vlall::writeLE(to + 2 * k, kNoCount);
}

void fillNoValues(char* record)
{
    fillFloats(record + OFS_PING_INFO, PING_INFO_HEAD + PING_INFO_TAIL, kNoValue);
    std::memset(record + OFS_COMMON_A, 0xFF, 12);
    char* rx = record + OFS_RX_INFO; // 4 counts, 4 floats, 4 counts
    fillCounts(rx, 4);
    fillFloats(rx + 8, 16, kNoValue);
    fillCounts(rx + 24, 4);
}

void fillPingSummary(char* record, const tagInput& in)
{
    const DgmView mrz = in.mrz;
    record[OFS_COMMON_PRESENT] = 1;
    copyRange(record + OFS_COMMON_A, mrz, 24, 8);
    copyRange(record + OFS_COMMON_B, mrz, 32, 4);

    CVlallUtils& utils = *CVlallUtils::instance();
    if (const char* pingInfo = utils.getPingInfo(mrz))
    {
        record[OFS_PING_INFO_PRESENT] = 1;
        copyPart(record + OFS_PING_INFO, mrz, pingInfo, PING_INFO_HEAD);
        if (CVlallUtils::bytesFrom(mrz, pingInfo) > PING_INFO_HEAD)
            copyPart(record + OFS_PING_INFO_TAIL, mrz, pingInfo + PING_INFO_HEAD, PING_INFO_TAIL);
        const char* secondInfo = in.dualHead && pairMatches(in) ? utils.getPingInfo(in.pair[1].mrz) : nullptr;
        if (secondInfo && CVlallUtils::bytesFrom(in.pair[1].mrz, secondInfo) >= PING_INFO_SECOND_FAN + 4)
            std::memcpy(record + OFS_PING_INFO + PING_INFO_SECOND_FAN, secondInfo + PING_INFO_SECOND_FAN, 4);
    }
    if (const char* rxInfo = utils.getRxInfo(mrz))
    {
        record[OFS_RX_INFO_PRESENT] = 1;
        copyPart(record + OFS_RX_INFO, mrz, rxInfo, RX_INFO_BYTES);
    }
}

// Sums at 12 and 16, means at 0 and 44, the second fan's field at 36; the rest from fan 0.
void combinePair(char* block, const char* first, const char* second)
{
    std::memcpy(block, first, fanrec::SIZE);
    for (std::size_t at : {fanrec::OFS_COUNT_A, fanrec::OFS_COUNT_B})
        vlall::writeLE(block + at, std::int32_t(std::uint32_t(fanrec::readInt(first, at)) +
                                                std::uint32_t(fanrec::readInt(second, at))));
    for (std::size_t at : {fanrec::OFS_DEPTH, fanrec::OFS_MEAN_VALUE})
        vlall::writeLE(block + at, (fanrec::readFloat(first, at) + fanrec::readFloat(second, at)) / 2.0f);
    std::memcpy(block + fanrec::OFS_WIDTH_STBD, second + fanrec::OFS_WIDTH_STBD, 4);
}

std::uint32_t ageLimitMs(double depth)
{
    const double ms = (depth * 1.5 + 2.0) * 1000.0;
    return ms > 0.0 ? std::uint32_t(std::min(ms, 4294967295.0)) : 0; // NaN gives 0 too
}

std::optional<std::uint32_t> fillFanBlock(char* record, const tagInput& in)
{
    char* block = record + OFS_FAN_BLOCK;
    if (!in.dualHead)
    {
        if (!in.currentFanRecord)
            return std::nullopt;
        std::memcpy(block, in.currentFanRecord, fanrec::SIZE);
        return ageLimitMs(fanrec::readFloat(in.currentFanRecord, fanrec::OFS_LIMIT_DEPTH));
    }
    if (!pairMatches(in))
        return std::nullopt;
    combinePair(block, in.pair[0].record, in.pair[1].record);
    return ageLimitMs(std::max(fanrec::readFloat(in.pair[0].record, fanrec::OFS_LIMIT_DEPTH),
                               fanrec::readFloat(in.pair[1].record, fanrec::OFS_LIMIT_DEPTH)));
}

} // namespace

bool pairMatches(const tagInput& in)
{
    if (!in.pair[0].record || !in.pair[1].record || in.mrz.empty())
        return false;
    const std::uint16_t ping = CVlallUtils::pingCnt(in.mrz);
    return CVlallUtils::pingCnt(in.pair[0].mrz) == ping && CVlallUtils::pingCnt(in.pair[1].mrz) == ping;
}

std::optional<std::uint32_t> fillBlocks(char* record, const tagInput& in)
{
    if (in.mrz.empty())
        fillNoValues(record);
    else
        fillPingSummary(record, in);
    const std::optional<std::uint32_t> limit = fillFanBlock(record, in);
    float speed = kNoValue;
    if (!in.svp.empty() && !in.mrz.empty() && record[OFS_PING_INFO_PRESENT] == 1)
        speed = soundSpeedAtDepth(in.svp, CVlallUtils::field<float>(in.mrz, fanrec::MRZ_OFS_TX_DEPTH));
    vlall::writeLE(record + OFS_SOUND_SPEED, speed);
    return limit;
}

} // namespace mndmode0
