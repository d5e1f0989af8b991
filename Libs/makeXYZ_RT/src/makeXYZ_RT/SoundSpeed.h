#pragma once
// The sound speed of an "#SVP" profile at a depth.
//
// "#SVP" layout read here: the sample count (uint16) at offset 22, samples from offset 48,
// SAMPLE_SIZE bytes apart, each starting with its depth and its sound speed (float32).

#include "util/VlallTypes.h"

#include <cstddef>

namespace svp
{

constexpr std::size_t OFS_NUM_SAMPLES = 22;
constexpr std::size_t OFS_SAMPLES = 48;
constexpr std::size_t SAMPLE_SIZE = 20;
constexpr float NO_VALUE = -99999.0f;

} // namespace svp

// The speed at the first sample at or below `depth` (samples of negative depth skipped): that
// sample's when it lies within 0.0001 m of the depth or within 0.01 m of the sample above it,
// else interpolated between the two; the last speed below the profile; NO_VALUE without
// samples. Only samples wholly inside the datagram count.
float soundSpeedAtDepth(DgmView svpDgm, double depth);
