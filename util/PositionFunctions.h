#pragma once
// Geodetic helpers of the position check: unit lengths on an ellipsoid, distance, speed,
// bearing, dead reckoning and the position-jump test.
//
// Units: latitude as an integer of 5e-8 degree, longitude as an integer of 1e-7 degree,
// distances in centimetres, speeds in centimetres per second.

#include "util/VlallTypes.h"

#include <cstddef>
#include <cstdint>

struct tagEllipsoid
{
    double a;    // semi-major axis, metres
    double invF; // inverse flattening
};

constexpr int ELLIPSOID_COUNT = 21;
constexpr int ELLIPSOID_WGS84 = 10; // the row every caller uses
extern const tagEllipsoid ELLIPSOIDS[ELLIPSOID_COUNT];

// One fix as posSpeed and posDistance take it.
struct tagPosFix
{
    std::int32_t date;   // YYYYMMDD
    std::int32_t timeMs; // time of day
    std::int32_t lat;    // 5e-8 degree
    std::int32_t lon;    // 1e-7 degree
};

// Latitude and longitude in the integer units above, from degrees (fractions of a unit cut).
std::int32_t latToUnits(double degrees);
std::int32_t lonToUnits(double degrees);

// Centimetres per latitude unit and per longitude unit at `latitude`. -1 for an ellipsoid
// index outside 0..20 (outputs left unset), else 0.
int getUnitLengths(int ellipsoid, int latitude, double* cmPerLatUnit, double* cmPerLonUnit);

// Distance A to B in cm, with unit lengths at A's latitude; 0 for an unknown ellipsoid.
int posDistance(const tagPosFix& a, const tagPosFix& b, int ellipsoid);

// Speed between two fixes at most 10 s apart, in cm/s; 0 when they are further apart, at the
// same time, or faster than 1500 cm/s. A date change is bridged by one day.
int posSpeed(const tagPosFix& a, const tagPosFix& b);

// Moves (lat, lon) by `metres` along `heading` (degrees clockwise from north), on WGS 84.
void predictPosition(int lat, int lon, double metres, double heading, int* newLat, int* newLon);

// Bearing of an (east, north) offset in degrees clockwise from north, 0..360; 0 for a zero
// offset. Returns 0.
int bearingDeg(double east, double north, double* bearing);

// Results of checkPositionJump.
enum EPositionJump
{
    POSJUMP_NONE = 0,      // no jump, or a fix missing
    POSJUMP_PREDICTED = 1, // jump; `out` holds the substitute
    POSJUMP_REJECTED = 2,  // jump; no substitute allowed or no room for it
};

// The jump test on three "#SPO" datagrams, the older, current and new fix; a null or short
// view counts as missing. The fields are converted to the units above: latitude x 2e7 and
// longitude x 1e7 from degrees, quality from metres to cm, course to hundredths of a degree.
// A jump is a distance C..N above maxSpeed (cm/s) x the seconds between C and N, or a bearing
// C..N outside the course sector of C (tested only when `ellipsoid` gives unit lengths). On a
// jump with prediction allowed and `outCapacity` at least the size of N, `out` receives a copy
// of N whose position is continued from O and C and whose quality reads 65534.0.
EPositionJump checkPositionJump(DgmView older, DgmView current, DgmView newer, char* out,
                                std::size_t outCapacity, int maxSpeed, bool noPrediction, int ellipsoid);
