#include "makeXYZ_RT/SoundSpeed.h"

#include "util/CVlallUtils.h"

#include <cmath>
#include <cstdint>

float soundSpeedAtDepth(DgmView svpDgm, double depth)
{
    const std::size_t count = CVlallUtils::field<std::uint16_t>(svpDgm, svp::OFS_NUM_SAMPLES);
    const std::size_t size = CVlallUtils::limit(svpDgm);
    const std::size_t limit = size > vlall::TRAILER_SIZE ? size - vlall::TRAILER_SIZE : 0; // samples end here
    bool havePrevious = false;
    double previousDepth = 0.0;
    double previousSpeed = 0.0;
    float lastSpeed = svp::NO_VALUE;
    for (std::size_t k = 0; k < count; ++k)
    {
        const std::size_t at = svp::OFS_SAMPLES + k * svp::SAMPLE_SIZE;
        if (at + svp::SAMPLE_SIZE > limit)
            break;
        const double sampleDepth = vlall::readLE<float>(svpDgm.data + at);
        const float sampleSpeed = vlall::readLE<float>(svpDgm.data + at + 4);
        if (sampleDepth < 0.0)
            continue;
        if (sampleDepth >= depth)
        {
            if (!havePrevious || std::fabs(sampleDepth - depth) < 0.0001 ||
                std::fabs(sampleDepth - previousDepth) < 0.01)
                return sampleSpeed;
            const double fraction = (depth - previousDepth) / (sampleDepth - previousDepth);
            return float(previousSpeed + (sampleSpeed - previousSpeed) * fraction);
        }
        havePrevious = true;
        previousDepth = sampleDepth;
        previousSpeed = sampleSpeed;
        lastSpeed = sampleSpeed;
    }
    return lastSpeed;
}
