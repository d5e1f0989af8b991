#pragma once
// What a processing engine offers the distributor's mode 0: besides its current datagram, the
// fan record of its current "#MRZ" and the ping's beam records. The engine lies outside this
// program; tests stand in for it.
//
// Beam records are beamrec::SIZE bytes apart; this program reads and writes only the fields below.

#include "makeXYZ_RT/CBaseProcessing.h"

#include <cstddef>

namespace beamrec
{

constexpr std::size_t SIZE = 124;
constexpr std::size_t OFS_X = 0;        // float64, projection units
constexpr std::size_t OFS_Y = 8;        // float64
constexpr std::size_t OFS_Z = 16;       // float64, depth in m
constexpr std::size_t OFS_STATUS = 24;  // uint8; REJECTED marks a beam to leave out
constexpr std::size_t OFS_VALID_A = 28; // int32, non-zero when valid
constexpr std::size_t OFS_VALID_B = 32; // int32, non-zero when valid
constexpr unsigned char REJECTED = 2;

} // namespace beamrec

class CPingEngine : public CProcessingEngine
{
public:
    virtual ~CPingEngine() = default;
    // The 68-byte record of the engine's current "#MRZ" fan; null when it has none.
    virtual const char* currentFanRecord() const = 0;
    // The ping's beam records (beamCount() x beamrec::SIZE bytes, owned by the engine); null when none.
    virtual char* beamRecords() = 0;
    virtual int beamCount() const = 0;
};
