#pragma once
// The "#MND" blocks of processing mode 0, filled from the buffered "#MRZ" and "#SVP" and the
// processing engine's fan records:
// - ping summary: common part (presence 184), ping information (presence 28), receive
//   information (presence 1356); without an "#MRZ" no-value markers and no presence;
// - the 68-byte fan block at 1088 (the current fan, or a dual-head pair combined);
// - the sound speed at the transducer depth at 1128 (-99999.0 without one).
// Copies read only what lies inside the source datagram; the rest stays 0.

#include "makeXYZ_RT/FanRecord.h"

#include "util/VlallTypes.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace mndmode0
{

constexpr std::size_t OFS_PING_INFO_PRESENT = 28;
constexpr std::size_t OFS_PING_INFO = 32; // first 144 bytes of the ping information
constexpr std::size_t PING_INFO_HEAD = 144;
constexpr std::size_t OFS_PING_INFO_TAIL = 176; // its bytes 144..151
constexpr std::size_t PING_INFO_TAIL = 8;
constexpr std::size_t PING_INFO_SECOND_FAN = 56; // taken from the second fan of a matching pair
constexpr std::size_t OFS_COMMON_PRESENT = 184;
constexpr std::size_t OFS_COMMON_A = 186; // "#MRZ" bytes 24..31
constexpr std::size_t OFS_COMMON_B = 194; // "#MRZ" bytes 32..35
constexpr std::size_t OFS_FAN_BLOCK = 1088;
constexpr std::size_t OFS_SOUND_SPEED = 1128;
constexpr std::size_t OFS_RX_INFO_PRESENT = 1356;
constexpr std::size_t OFS_RX_INFO = 1360;
constexpr std::size_t RX_INFO_BYTES = 32;

struct tagInput
{
    DgmView mrz; // the buffered "#MRZ"; empty when none
    DgmView svp; // the buffered "#SVP"; empty when none
    bool dualHead = false;
    const char* currentFanRecord = nullptr; // the engine's, fanrec::SIZE bytes; null when none
    tagFanView pair[2];                     // the dual-head fan pair, fan 0 first; null records when none
};

// The ping summary, fan block and sound speed into `record` (the whole "#MND"). Returns the
// new "#MRZ" age limit in ms, (depth x 1.5 + 2) x 1000 from the fan record's limit depth, when
// a fan block was written.
std::optional<std::uint32_t> fillBlocks(char* record, const tagInput& in);

// True when both fans of the pair exist and carry the "#MRZ"'s ping counter.
bool pairMatches(const tagInput& in);

} // namespace mndmode0
