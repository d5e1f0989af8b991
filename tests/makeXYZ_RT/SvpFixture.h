#pragma once
// An "#SVP" profile of (depth, speed) samples, SAMPLE_SIZE bytes each.

#include "makeXYZ_RT/SoundSpeed.h"

#include "tests/support/DatagramBuilder.h"

#include <string>
#include <utility>
#include <vector>

namespace qrxtest
{

inline std::string makeSvp(const std::vector<std::pair<float, float>>& samples)
{
    DatagramBuilder builder("#SVP");
    builder.appendLE<std::uint16_t>(28)
        .appendLE<std::uint16_t>(std::uint16_t(samples.size()))
        .appendZeros(24);
    for (const auto& [depth, speed] : samples)
        builder.appendLE(depth).appendLE(speed).appendZeros(svp::SAMPLE_SIZE - 8);
    return builder.build();
}

} // namespace qrxtest
