#include "makeXYZ_RT/GridPosition.h"

#include "distribution/CProjection.h"

#include <cmath>
#include <limits>

namespace
{

bool fitsInt32(double value)
{
    return std::isfinite(value) && std::trunc(value) >= double(std::numeric_limits<std::int32_t>::min()) &&
           std::trunc(value) <= double(std::numeric_limits<std::int32_t>::max());
}

} // namespace

tagGridPosition projectToGrid(CProjection* projection, double latitude, double longitude, double* northing,
                              double* easting)
{
    *northing = 0.0;
    *easting = 0.0;
    double n = 0.0;
    double e = 0.0;
    if (projection == nullptr || projection->projectLatLon(latitude, longitude, &n, &e) != 0 || !fitsInt32(n) ||
        !fitsInt32(e))
        return tagGridPosition{};
    *northing = n;
    *easting = e;
    return tagGridPosition{static_cast<std::int32_t>(n), static_cast<std::int32_t>(e)};
}
