#include "util/PositionFunctions.h"

#include "util/CVlallUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

const tagEllipsoid ELLIPSOIDS[ELLIPSOID_COUNT] = {
    {6378135.0, 298.26},        {6378206.4, 294.978698},    {6378388.0, 297.0},
    {6377397.155, 299.1528128}, {6378160.0, 298.25},        {6377563.396, 299.3249646},
    {6378200.0, 298.3},         {6378155.0, 298.3},         {6378249.145, 293.465},
    {6377276.345, 300.8017},    {6378137.0, 298.257223563}, {6378165.0, 298.3},
    {6378145.0, 298.25},        {6377340.189, 299.3249646}, {6377304.063, 300.8017},
    {6377492.018, 299.15281},   {6378160.0, 298.247167427}, {6378137.0, 298.257222101},
    {6378270.0, 297.0},         {6378245.0, 298.3},         {6378388.0, 297.0},
};

namespace
{

constexpr double DEG_PER_RAD = 57.29577951308232;
constexpr double LAT_UNITS_PER_DEG = 2e7;
constexpr double LON_UNITS_PER_DEG = 1e7;
constexpr int MS_PER_DAY = 86400000;
constexpr int MAX_SPEED_GAP_MS = 10000;
constexpr int MAX_PLAUSIBLE_SPEED = 1500; // cm/s
constexpr float SUBSTITUTE_QUALITY = 65534.0f;

// Offsets of the "#SPO" fields the jump test reads and writes.
constexpr std::size_t OFS_QUALITY = vlall::OFS_SPO_DATA + offsetof(tagSpoData, posFixQuality_m);
constexpr std::size_t OFS_LAT = vlall::OFS_SPO_DATA + offsetof(tagSpoData, latitude_deg);
constexpr std::size_t OFS_LON = vlall::OFS_SPO_DATA + offsetof(tagSpoData, longitude_deg);
constexpr std::size_t OFS_COURSE = vlall::OFS_SPO_DATA + offsetof(tagSpoData, courseOverGround_deg);

// One "#SPO" in the units of the jump test.
struct tagJumpFix
{
    std::uint32_t timeSec;
    std::int32_t lat;
    std::int32_t lon;
    double qualityCm;
    double courseHundredths;
};

bool readJumpFix(DgmView spo, tagJumpFix& fix)
{
    if (!spo.data || CVlallUtils::limit(spo) < vlall::OFS_SPO_TEXT)
        return false;
    fix.timeSec = CVlallUtils::field<std::uint32_t>(spo, vlall::OFS_TIME_SEC);
    fix.lat = latToUnits(CVlallUtils::field<double>(spo, OFS_LAT));
    fix.lon = lonToUnits(CVlallUtils::field<double>(spo, OFS_LON));
    fix.qualityCm = double(CVlallUtils::field<float>(spo, OFS_QUALITY)) * 100.0;
    fix.courseHundredths = double(CVlallUtils::field<float>(spo, OFS_COURSE)) * 100.0;
    return true;
}

double wrap360(double degrees)
{
    if (degrees < 0.0)
        return degrees + 360.0;
    if (degrees > 360.0)
        return degrees - 360.0;
    return degrees;
}

// True when the bearing C..N lies outside C's course sector; false when the ellipsoid gives no
// unit lengths.
bool outsideSector(const tagJumpFix& c, const tagJumpFix& n, int ellipsoid)
{
    double w = c.qualityCm / 100.0 * 20.0;
    if (w < 20.0 || c.qualityCm == 0.0)
        w = 20.0;
    w = std::min(w, 90.0);
    const double heading = c.courseHundredths / 100.0;
    const double low = wrap360(heading - w);
    const double high = wrap360(heading + w);

    double cmPerLat = 0.0;
    double cmPerLon = 0.0;
    if (getUnitLengths(ellipsoid, c.lat, &cmPerLat, &cmPerLon) != 0)
        return false;
    double b = 0.0;
    bearingDeg((double(n.lon) - double(c.lon)) * cmPerLon, (double(n.lat) - double(c.lat)) * cmPerLat, &b);
    return low <= high ? (b < low || b > high) : (b > high && b < low);
}

tagPosFix posFix(const tagJumpFix& fix)
{
    return {0, 0, fix.lat, fix.lon};
}

// Cuts to an integer, clamped to its range, so an absurd value in a datagram cannot overflow it.
std::int32_t clampToInt32(double value)
{
    if (!(value > -2147483648.0))
        return INT32_MIN;
    if (!(value < 2147483647.0))
        return INT32_MAX;
    return std::int32_t(value);
}

} // namespace

std::int32_t latToUnits(double degrees)
{
    return clampToInt32(degrees * LAT_UNITS_PER_DEG);
}

std::int32_t lonToUnits(double degrees)
{
    return clampToInt32(degrees * LON_UNITS_PER_DEG);
}

int getUnitLengths(int ellipsoid, int latitude, double* cmPerLatUnit, double* cmPerLonUnit)
{
    if (ellipsoid < 0 || ellipsoid >= ELLIPSOID_COUNT)
        return -1;
    const double a = ELLIPSOIDS[ellipsoid].a;
    const double f = 1.0 / ELLIPSOIDS[ellipsoid].invF;
    const double e2 = 2.0 * f - f * f;
    const double phi = double(latitude) * 5e-8 / DEG_PER_RAD;
    const double s = std::sin(phi);
    const double w = 1.0 - e2 * s * s;
    *cmPerLatUnit = (1.0 - e2) * a / (std::pow(w, 1.5) * DEG_PER_RAD * 2e7 * 0.01);
    *cmPerLonUnit = std::cos(phi) * a / (std::sqrt(w) * DEG_PER_RAD * 1e7 * 0.01);
    return 0;
}

int posDistance(const tagPosFix& a, const tagPosFix& b, int ellipsoid)
{
    double cmPerLat = 0.0;
    double cmPerLon = 0.0;
    if (getUnitLengths(ellipsoid, a.lat, &cmPerLat, &cmPerLon) != 0)
        return 0;
    const double dLat = double(b.lat) - double(a.lat);
    double dLonDeg = double(b.lon) * 1e-7 - double(a.lon) * 1e-7;
    if (dLonDeg > 180.0)
        dLonDeg -= 360.0;
    else if (dLonDeg < -180.0)
        dLonDeg += 360.0;
    const double dLon = std::trunc(dLonDeg * 1e7);
    return clampToInt32(std::sqrt(dLat * cmPerLat * dLat * cmPerLat + dLon * cmPerLon * dLon * cmPerLon));
}

int posSpeed(const tagPosFix& a, const tagPosFix& b)
{
    long long dt = (long long)b.timeMs - a.timeMs;
    if (a.date != b.date)
        dt += a.date < b.date ? MS_PER_DAY : -MS_PER_DAY;
    const long long gap = dt < 0 ? -dt : dt;
    if (gap == 0 || gap > MAX_SPEED_GAP_MS)
        return 0;
    const long long speed = (long long)posDistance(a, b, ELLIPSOID_WGS84) * 1000 / gap;
    return speed > MAX_PLAUSIBLE_SPEED ? 0 : int(speed);
}

void predictPosition(int lat, int lon, double metres, double heading, int* newLat, int* newLon)
{
    double cmPerLat = 0.0;
    double cmPerLon = 0.0;
    getUnitLengths(ELLIPSOID_WGS84, lat, &cmPerLat, &cmPerLon);
    const double t = (450.0 - heading) / DEG_PER_RAD;
    *newLat = clampToInt32(double(lat) + std::trunc(std::sin(t) * 100.0 * metres / cmPerLat));
    *newLon = clampToInt32(double(lon) + std::trunc(std::cos(t) * 100.0 * metres / cmPerLon));
}

int bearingDeg(double east, double north, double* bearing)
{
    if (east == 0.0 && north == 0.0)
    {
        *bearing = 0.0;
        return 0;
    }
    double b = 90.0 - std::atan2(north, east) * DEG_PER_RAD;
    if (b < 0.0)
        b += 360.0;
    *bearing = b;
    return 0;
}

EPositionJump checkPositionJump(DgmView older, DgmView current, DgmView newer, char* out,
                                std::size_t outCapacity, int maxSpeed, bool noPrediction, int ellipsoid)
{
    tagJumpFix o{};
    tagJumpFix c{};
    tagJumpFix n{};
    if (!readJumpFix(older, o) || !readJumpFix(current, c) || !readJumpFix(newer, n))
        return POSJUMP_NONE;

    const bool outside = outsideSector(c, n, ellipsoid);
    const long long distance = posDistance(posFix(c), posFix(n), ellipsoid);
    const long long allowed = (long long)maxSpeed * ((long long)n.timeSec - (long long)c.timeSec);
    if (allowed >= distance && !outside)
        return POSJUMP_NONE;

    const std::size_t size = CVlallUtils::limit(newer);
    if (noPrediction || !out || outCapacity < size)
        return POSJUMP_REJECTED;
    std::memcpy(out, newer.data, size);
    const std::int32_t lat = clampToInt32(double(c.lat) + (double(c.lat) - double(o.lat)));
    const std::int32_t lon = clampToInt32(double(c.lon) + (double(c.lon) - double(o.lon)));
    vlall::writeLE(out + OFS_LAT, double(lat) / LAT_UNITS_PER_DEG);
    vlall::writeLE(out + OFS_LON, double(lon) / LON_UNITS_PER_DEG);
    vlall::writeLE(out + OFS_QUALITY, SUBSTITUTE_QUALITY);
    return POSJUMP_PREDICTED;
}
