#include "makeXYZ_RT/XyzPoints.h"

#include "makeXYZ_RT/CPingEngine.h"

#include "util/VlallTypes.h"

#include <atomic>
#include <cstdint>

namespace
{

std::atomic<bool> s_bXyzEnabled{false};

bool usable(const char* beam)
{
    return std::uint8_t(beam[beamrec::OFS_STATUS]) != beamrec::REJECTED &&
           vlall::readLE<std::int32_t>(beam + beamrec::OFS_VALID_A) != 0 &&
           vlall::readLE<std::int32_t>(beam + beamrec::OFS_VALID_B) != 0 &&
           vlall::readLE<double>(beam + beamrec::OFS_Z) != 0.0;
}

} // namespace

bool xyzCollectionEnabled()
{
    return s_bXyzEnabled.load();
}

void setXyzCollectionEnabled(bool on)
{
    s_bXyzEnabled = on;
}

QByteArray collectXyzPoints(CPingEngine& engine)
{
    QByteArray points;
    const char* beams = engine.beamRecords();
    if (!beams)
        return points;
    for (int k = 0; k < engine.beamCount(); ++k)
    {
        const char* beam = beams + std::size_t(k) * beamrec::SIZE;
        if (usable(beam))
            points.append(beam + beamrec::OFS_X, 3 * int(sizeof(double))); // x, y, z lie together
    }
    return points;
}
