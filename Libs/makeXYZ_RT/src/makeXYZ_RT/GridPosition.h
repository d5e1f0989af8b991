#pragma once
// Northing and easting of a position through the survey's projection, as the "#MND" record
// carries them: whole projection units, truncated toward zero.

#include <cstdint>

class CProjection;

struct tagGridPosition
{
    std::int32_t northing = 0;
    std::int32_t easting = 0;
};

// Projects (latitude, longitude) in degrees into northing and easting. Without a projection, on
// a failed projection, or when a result is not finite or does not fit an int32, both are 0.
tagGridPosition projectToGrid(CProjection* projection, double latitude, double longitude, double* northing,
                              double* easting);
