#include "controller/CInterpolationGate.h"

#include "tests/support/DatagramBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(InterpolationGateTest, PingsWithoutPositionGoToTheInterpolator)
{
    struct Case
    {
        uint8_t validity;
        uint8_t status;
        bool forced;
        bool wanted;
    };
    const Case cases[] = {
        {0, 0, false, true},  {0, 1, false, false}, {1, 0, false, false}, {1, 0, true, true},
        {2, 0, false, false}, {2, 0, true, false}, // a final position is never interpolated, not even when
                                                   // forced
    };
    for (const Case& c : cases)
    {
        qrxtest::MrzSpec spec;
        spec.positionInfo = c.validity;
        spec.positionStatus = c.status;
        const std::string mrz = qrxtest::makeMrz(spec);
        EXPECT_EQ(CInterpolationGate::wantsInterpolation(DgmView(mrz), c.forced), c.wanted)
            << int(c.validity) << "/" << int(c.status) << (c.forced ? " forced" : "");
    }
}

TEST(InterpolationGateTest, PingInfoOutsideTheDatagramCountsAsAbsent)
{
    qrxtest::MrzSpec spec;
    qrxtest::MrzLayout layout;
    const std::string mrz = qrxtest::makeMrz(spec, &layout);
    EXPECT_FALSE(CInterpolationGate::wantsInterpolation(DgmView(mrz.data(), layout.pingInfo + 121), true));
    EXPECT_TRUE(CInterpolationGate::wantsInterpolation(DgmView(mrz.data(), layout.pingInfo + 122), true));
}

} // namespace
