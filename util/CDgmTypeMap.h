#pragma once
// Maps a datagram's four type bytes (offset 4) to the signal id it travels under.

#include "util/VlallTypes.h"

#include <cstdint>

class CDgmTypeMap
{
public:
    // No datagram signal: the bytes hold no type, or the type does not begin with '#'.
    static constexpr int NO_SIGNAL = 0;

    // The id of a type word (vlall::typeCode). The comparison is exact and case-sensitive: a code
    // that matches a named type in its first three characters only is generic.
    static constexpr int signalId(std::uint32_t code)
    {
        switch (code)
        {
        case vlall::TYPE_MRZ:
            return VXX_RANGE_AND_DEPTH;
        case vlall::TYPE_SPO:
            return VXX_POSITION;
        case vlall::TYPE_SVP:
            return VXX_SOUND_VELOCITY_PROFILE;
        case vlall::TYPE_IOP:
            return VXX_OP_RUNTIME;
        case vlall::TYPE_IIP:
            return VXX_INSTALLATION_PARAM;
        case vlall::TYPE_SKM:
            return VXX_ATTITUDE_VELOCITY;
        case vlall::TYPE_MWC:
            return VXX_WATER_COLUMN;
        case vlall::TYPE_MST:
            return VXX_STAVE;
        case vlall::TYPE_SVT:
            return VXX_SV_PROBE;
        case vlall::TYPE_CPO:
            return VXX_SPC_COMPATIBILITY;
        case vlall::TYPE_CHE:
            return VXX_MHC_COMPATIBILITY;
        case vlall::TYPE_MSC:
            return VXX_SCOPE;
        default:
            return (code & 0xFFu) == std::uint8_t('#') ? VXX_GENERIC : NO_SIGNAL;
        }
    }

    // The id of a received datagram; NO_SIGNAL when fewer than 8 bytes were received.
    static int signalId(DgmView dgm)
    {
        return dgm.has(vlall::OFS_TYPE, 4)
                   ? signalId(vlall::readLE<std::uint32_t>(dgm.data + vlall::OFS_TYPE))
                   : NO_SIGNAL;
    }

    // The id of a datagram that left the reassembly engine: "#MRZ", "#MWC" or "#MST" only.
    static int reassembledSignalId(DgmView dgm)
    {
        const int id = signalId(dgm);
        return id == VXX_RANGE_AND_DEPTH || id == VXX_WATER_COLUMN || id == VXX_STAVE ? id : NO_SIGNAL;
    }
};
