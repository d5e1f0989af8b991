#include "util/PositionFunctions.h"

#include "tests/support/DatagramBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace qrxtest;

namespace
{

// On WGS 84 at the equator one degree of latitude is 110574.27 m and one of longitude 111319.49 m.
constexpr double CM_PER_LAT_UNIT_EQUATOR = 110574.27 * 100.0 * 5e-8;
constexpr double CM_PER_LON_UNIT_EQUATOR = 111319.49 * 100.0 * 1e-7;

TEST(UnitLengths, EquatorOnWgs84)
{
    double lat = 0.0;
    double lon = 0.0;
    ASSERT_EQ(getUnitLengths(ELLIPSOID_WGS84, 0, &lat, &lon), 0);
    EXPECT_NEAR(lat, CM_PER_LAT_UNIT_EQUATOR, 1e-5);
    EXPECT_NEAR(lon, CM_PER_LON_UNIT_EQUATOR, 1e-5);

    // At 60 degrees north a degree of longitude is about half as long as at the equator.
    ASSERT_EQ(getUnitLengths(ELLIPSOID_WGS84, latToUnits(60.0), &lat, &lon), 0);
    EXPECT_NEAR(lon, 55799.98 * 100.0 * 1e-7, 1e-4);
}

TEST(UnitLengths, UnknownEllipsoidLeavesTheOutputsUnset)
{
    for (int index : {-1, ELLIPSOID_COUNT})
    {
        double lat = -7.0;
        double lon = -8.0;
        EXPECT_EQ(getUnitLengths(index, 0, &lat, &lon), -1);
        EXPECT_EQ(lat, -7.0);
        EXPECT_EQ(lon, -8.0);
    }
}

TEST(PosDistance, HundredthOfADegreeAtTheEquator)
{
    const tagPosFix origin{20240101, 0, 0, 0};
    EXPECT_NEAR(posDistance(origin, {20240101, 0, latToUnits(0.01), 0}, ELLIPSOID_WGS84), 110574, 2);
    EXPECT_NEAR(posDistance(origin, {20240101, 0, 0, lonToUnits(0.01)}, ELLIPSOID_WGS84), 111319, 2);
    EXPECT_NEAR(posDistance(origin, {20240101, 0, latToUnits(0.01), lonToUnits(0.01)}, ELLIPSOID_WGS84),
                std::hypot(110574.27, 111319.49), 3);
    EXPECT_EQ(posDistance(origin, origin, ELLIPSOID_WGS84), 0);
    EXPECT_EQ(posDistance(origin, {20240101, 0, latToUnits(0.01), 0}, 21), 0);
}

TEST(PosDistance, LongitudeDifferenceWrapsAtTheDateLine)
{
    const tagPosFix west{0, 0, 0, lonToUnits(179.999)};
    const tagPosFix east{0, 0, 0, lonToUnits(-179.999)};
    EXPECT_NEAR(posDistance(west, east, ELLIPSOID_WGS84), 0.002 * 111319.49 * 100.0, 3);
}

TEST(PosSpeed, SpeedsWithinTenSeconds)
{
    // 905 latitude units are 500.35 cm at the equator.
    const tagPosFix a{20240101, 1000, 0, 0};
    const struct
    {
        tagPosFix b;
        int speed;
    } rows[] = {
        {{20240101, 2000, 905, 0}, 500},
        {{20240101, 0, 905, 0}, 500},               // the order of the fixes does not matter
        {{20240101, 11000, 905, 0}, 50},            // 10 s apart
        {{20240101, 11001, 905, 0}, 0},             // 10.001 s apart
        {{20240101, 1000, 905, 0}, 0},              // the same time
        {{20240101, 2000, 3000 * 905 / 500, 0}, 0}, // 30 m/s is beyond what a ship does
    };
    for (const auto& row : rows)
        EXPECT_EQ(posSpeed(a, row.b), row.speed) << row.b.timeMs << " " << row.b.lat;
}

TEST(PosSpeed, MidnightBetweenTheFixes)
{
    EXPECT_EQ(posSpeed({20240101, 86399500, 0, 0}, {20240102, 500, 905, 0}), 500);
    EXPECT_EQ(posSpeed({20240102, 500, 905, 0}, {20240101, 86399500, 0, 0}), 500);
}

TEST(PredictPosition, NorthAndEast)
{
    int lat = 0;
    int lon = 0;
    predictPosition(0, 0, 1105.7427, 0.0, &lat, &lon);
    EXPECT_NEAR(lat, latToUnits(0.01), 2);
    EXPECT_EQ(lon, 0);
    predictPosition(0, 0, 1113.1949, 90.0, &lat, &lon);
    EXPECT_EQ(lat, 0);
    EXPECT_NEAR(lon, lonToUnits(0.01), 2);
    predictPosition(0, 0, 1105.7427, 180.0, &lat, &lon);
    EXPECT_NEAR(lat, -latToUnits(0.01), 2);
}

TEST(BearingDeg, QuartersClockwiseFromNorth)
{
    const struct
    {
        double east, north, bearing;
    } rows[] = {{0, 1, 0}, {1, 0, 90}, {0, -1, 180}, {-1, 0, 270}, {0, 0, 0}, {1, 1, 45}, {-1, 1, 315}};
    for (const auto& row : rows)
    {
        double bearing = -1.0;
        EXPECT_EQ(bearingDeg(row.east, row.north, &bearing), 0);
        EXPECT_NEAR(bearing, row.bearing, 1e-9) << row.east << "," << row.north;
    }
}

// Three fixes of a ship steaming north at 1 m/s along the equator's meridian, one per second.
class PositionJump : public ::testing::Test
{
protected:
    static std::string fix(double northMetres, std::uint32_t second, double eastMetres = 0.0,
                           float course = 0.0f)
    {
        SpoSpec spec;
        spec.header.timeSec = second;
        spec.latitude_deg = northMetres / 110574.27;
        spec.longitude_deg = eastMetres / 111319.49;
        spec.course_deg = course;
        spec.quality_m = 1.0f;
        return makeSpo(spec);
    }

    EPositionJump check(const std::string& newer, bool noPrediction = false)
    {
        m_out.assign(newer.size(), '\0');
        return checkPositionJump(m_older, m_current, newer, m_out.data(), m_out.size(), MAX_SPEED,
                                 noPrediction, ELLIPSOID_WGS84);
    }

    static constexpr int MAX_SPEED = 3000; // cm/s
    const std::string m_older = fix(0.0, 100);
    const std::string m_current = fix(1.0, 101);
    std::vector<char> m_out;
};

TEST_F(PositionJump, SteadyCourseIsNoJump)
{
    EXPECT_EQ(check(fix(2.0, 102)), POSJUMP_NONE);
}

TEST_F(PositionJump, TooFarForTheTimeGivesThePredictedSubstitute)
{
    const std::string far = fix(1000.0, 102);
    ASSERT_EQ(check(far), POSJUMP_PREDICTED);
    // The substitute continues C by the step from O to C: 2 m north, in whole units.
    const double expectedLat = (2.0 * latToUnits(1.0 / 110574.27) - latToUnits(0.0)) / 2e7;
    double lat = 0;
    std::memcpy(&lat, m_out.data() + 40, sizeof(lat));
    EXPECT_DOUBLE_EQ(lat, expectedLat);
    float quality = 0;
    std::memcpy(&quality, m_out.data() + 36, sizeof(quality));
    EXPECT_EQ(quality, 65534.0f);
    EXPECT_EQ(std::string(m_out.data(), 36), far.substr(0, 36)); // header and sensor fields kept
}

TEST_F(PositionJump, JumpWithoutPredictionIsRejected)
{
    EXPECT_EQ(check(fix(1000.0, 102), true), POSJUMP_REJECTED);
    EXPECT_EQ(checkPositionJump(m_older, m_current, fix(1000.0, 102), nullptr, 0, MAX_SPEED, false,
                                ELLIPSOID_WGS84),
              POSJUMP_REJECTED);
}

TEST_F(PositionJump, FixOutsideTheCourseSectorIsAJump)
{
    // 2 m east at a steady speed, but the course says north: bearing 90 lies outside 340..20.
    EXPECT_EQ(check(fix(1.0, 102, 2.0)), POSJUMP_PREDICTED);
}

TEST_F(PositionJump, SectorTestNeedsTheUnitLengthsOfTheGivenEllipsoid)
{
    const std::string east = fix(1.0, 102, 2.0);
    m_out.assign(east.size(), '\0');
    EXPECT_EQ(checkPositionJump(m_older, m_current, east, m_out.data(), m_out.size(), MAX_SPEED, false, 9),
              POSJUMP_PREDICTED);
    EXPECT_EQ(checkPositionJump(m_older, m_current, east, m_out.data(), m_out.size(), MAX_SPEED, false,
                                ELLIPSOID_COUNT),
              POSJUMP_NONE);
}

TEST_F(PositionJump, MissingOrShortFixIsNoJump)
{
    const std::string far = fix(1000.0, 102);
    EXPECT_EQ(checkPositionJump(DgmView(), m_current, far, nullptr, 0, MAX_SPEED, false, ELLIPSOID_WGS84),
              POSJUMP_NONE);
    EXPECT_EQ(checkPositionJump(m_older, m_current, DgmView(far.data(), 60), nullptr, 0, MAX_SPEED, false,
                                ELLIPSOID_WGS84),
              POSJUMP_NONE);
}

// Found by fuzzing: fixes at the ends of the integer range (absurd or NaN degrees in a datagram)
// once overflowed the coordinate differences.
TEST_F(PositionJump, ExtremeCoordinatesDoNotOverflow)
{
    const auto at = [](double lat, double lon, std::uint32_t second)
    {
        SpoSpec spec;
        spec.header.timeSec = second;
        spec.latitude_deg = lat;
        spec.longitude_deg = lon;
        return makeSpo(spec);
    };
    const std::string low = at(-1e300, -1e300, 100);
    const std::string high = at(1e300, std::nan(""), 101);
    m_out.assign(low.size(), '\0');
    EXPECT_NE(
        checkPositionJump(low, high, low, m_out.data(), m_out.size(), MAX_SPEED, false, ELLIPSOID_WGS84),
        POSJUMP_NONE);
    EXPECT_NE(
        checkPositionJump(high, low, high, m_out.data(), m_out.size(), MAX_SPEED, false, ELLIPSOID_WGS84),
        POSJUMP_NONE);
    int lat = 0;
    int lon = 0;
    predictPosition(INT32_MAX, INT32_MIN, 1e9, 45.0, &lat, &lon);
    EXPECT_EQ(lat, INT32_MAX); // clamped, not wrapped
}

} // namespace
