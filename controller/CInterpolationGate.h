#pragma once

#include "util/VlallTypes.h"

// Which pings the ping-position interpolator is given: a "#MRZ" that has not
// come back from it, whose ping info says its position is missing (or
// interpolation is forced), but never one whose position is marked final.
class CInterpolationGate
{
public:
    // Ping-info bytes that say how the ping's position was made.
    static constexpr std::size_t POSITION_VALIDITY = 120;
    static constexpr std::size_t POSITION_STATUS = 121;
    static constexpr unsigned char VALIDITY_FINAL = 2;

    // A ping without a readable ping info is not given to the interpolator.
    static bool wantsInterpolation(DgmView mrz, bool forced);
};
