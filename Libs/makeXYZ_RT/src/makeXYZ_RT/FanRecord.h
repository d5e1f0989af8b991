#pragma once
// The processing engine's 68-byte record of one "#MRZ" fan, as the products read it: little-
// endian floats and int32 at fixed offsets. Only the fields named here have a meaning for this
// program; the rest belong to the engine. A fan as the products take it is the record together
// with the fan's "#MRZ".

#include "util/VlallTypes.h"

#include <cstddef>
#include <cstdint>

namespace fanrec
{

constexpr std::size_t SIZE = 68;

constexpr std::size_t OFS_DEPTH = 0;        // float32, m: the depth of the depth sentences
constexpr std::size_t OFS_MIN_DEPTH = 4;    // float32, m: the smaller of a pair counts
constexpr std::size_t OFS_MAX_DEPTH = 8;    // float32, m: the larger of a pair counts
constexpr std::size_t OFS_COUNT_A = 12;     // int32: summed over a pair
constexpr std::size_t OFS_COUNT_B = 16;     // int32: summed over a pair
constexpr std::size_t OFS_VALUE_A = 20;     // float32, the summary's first decimal (cut at +-12000)
constexpr std::size_t OFS_VALUE_B = 24;     // float32, second decimal (cut at +-10000)
constexpr std::size_t OFS_VALUE_C = 28;     // float32, third decimal (cut at +-10000)
constexpr std::size_t OFS_WIDTH_PORT = 32;  // float32, m
constexpr std::size_t OFS_WIDTH_STBD = 36;  // float32, m: taken from the second fan of a pair
constexpr std::size_t OFS_MEAN_VALUE = 44;  // float32: averaged over a pair
constexpr std::size_t OFS_LIMIT_DEPTH = 64; // float32, m: sets the "#MRZ" age limit

// "#MRZ" floats the products read beside the fan record.
constexpr std::size_t MRZ_OFS_TX_DEPTH = 140;  // float32, m
constexpr std::size_t MRZ_OFS_WATERLINE = 144; // float32, m

inline float readFloat(const char* record, std::size_t offset)
{
    return vlall::readLE<float>(record + offset);
}
inline std::int32_t readInt(const char* record, std::size_t offset)
{
    return vlall::readLE<std::int32_t>(record + offset);
}

} // namespace fanrec

// One fan: the engine's record (SIZE bytes, not owned) and its "#MRZ".
struct tagFanView
{
    const char* record = nullptr;
    DgmView mrz;
};
