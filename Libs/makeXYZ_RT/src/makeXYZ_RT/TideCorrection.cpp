#include "makeXYZ_RT/TideCorrection.h"

#include "makeXYZ_RT/CPingEngine.h"

#include "distribution/CTidelist.h"
#include "util/CVlallUtils.h"

#include <cmath>
#include <cstdint>
#include <ctime>

namespace
{

constexpr double kTideLimit = 12000.0;

std::int32_t tideAt(std::int64_t timeMs)
{
    const bool first = firstTideListHasEntries();
    const bool second = secondTideListHasEntries();
    std::int32_t cm = 0;
    if (first && !second)
        cm = getTideFromFirstList(timeMs);
    else if (second && !first)
        cm = getTideFromSecondList(timeMs);
    return cm == CTidelist::NO_TIDE ? 0 : cm;
}

void addToBeamDepths(CPingEngine& engine, double metres)
{
    char* beams = engine.beamRecords();
    if (!beams)
        return;
    for (int k = 0; k < engine.beamCount(); ++k)
    {
        char* z = beams + std::size_t(k) * beamrec::SIZE + beamrec::OFS_Z;
        vlall::writeLE(z, vlall::readLE<double>(z) + metres);
    }
}

} // namespace

double tideCorrectedDepth(DgmView dgm, CPingEngine* engine)
{
    const std::time_t seconds = CVlallUtils::field<std::uint32_t>(dgm, vlall::OFS_TIME_SEC);
    const std::uint32_t nanos = CVlallUtils::field<std::uint32_t>(dgm, vlall::OFS_TIME_NANOSEC);
    std::tm local{};
    localtime_r(&seconds, &local);
    const int date = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    const int time = local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec;
    const double tide = tideAt(tideTimeMs(date, time, int(nanos / 1000000))) / 100.0;
    if (engine && CVlallUtils::field<std::uint32_t>(dgm, vlall::OFS_TYPE) == vlall::TYPE_MRZ)
        addToBeamDepths(*engine, tide);
    return std::fabs(tide) <= kTideLimit ? tide : 0.0;
}
