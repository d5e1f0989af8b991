#include "makeXYZ_RT/SoundSpeed.h"

#include "tests/makeXYZ_RT/SvpFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct SpeedCase
{
    const char* name;
    std::vector<std::pair<float, float>> samples;
    double depth;
    float expected;
};

TEST(SoundSpeedAtDepth, ProfileRules)
{
    const std::vector<std::pair<float, float>> profile = {
        {-1.0f, 1400.0f}, {0.0f, 1500.0f}, {10.0f, 1480.0f}, {20.0f, 1490.0f}, {20.005f, 1495.0f}};
    const std::vector<SpeedCase> cases = {
        {"no samples", {}, 5.0, svp::NO_VALUE},
        {"only negative depths", {{-2.0f, 1400.0f}}, 5.0, svp::NO_VALUE},
        {"exact sample", profile, 10.0, 1480.0f},
        {"within 0.0001 of a sample", {{0.0f, 0.0f}, {10.0f, 100000.0f}}, 9.99995, 100000.0f},
        {"interpolated", profile, 15.0, 1485.0f},
        {"interpolated past a skipped negative depth", profile, 2.5, 1495.0f},
        {"sample above within 0.01: no interpolation", profile, 20.002, 1495.0f},
        {"above the first sample", {{5.0f, 1500.0f}, {10.0f, 1510.0f}}, 1.0, 1500.0f},
        {"below the last sample", profile, 500.0, 1495.0f},
    };
    for (const SpeedCase& c : cases)
        EXPECT_FLOAT_EQ(soundSpeedAtDepth(DgmView(qrxtest::makeSvp(c.samples)), c.depth), c.expected)
            << c.name;
}

// A count beyond the datagram reads only the samples inside it.
TEST(SoundSpeedAtDepth, CountBeyondDatagram)
{
    std::string svpDgm = qrxtest::makeSvp({{0.0f, 1500.0f}, {10.0f, 1480.0f}});
    qrxtest::putU16(svpDgm, svp::OFS_NUM_SAMPLES, 1000);
    EXPECT_FLOAT_EQ(soundSpeedAtDepth(DgmView(svpDgm), 100.0), 1480.0f);
}

} // namespace
