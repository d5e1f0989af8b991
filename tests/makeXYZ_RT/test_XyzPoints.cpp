#include "makeXYZ_RT/XyzPoints.h"

#include "tests/makeXYZ_RT/StubPingEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(CollectXyzPoints, KeepsUsableBeamsOnly)
{
    qrxtest::StubPingEngine engine;
    EXPECT_TRUE(collectXyzPoints(engine).isEmpty());
    engine.addBeam({1.0, 2.0, 3.0});
    engine.addBeam({4.0, 5.0, 6.0, 2});       // rejected
    engine.addBeam({7.0, 8.0, 9.0, 0, 0, 1}); // first validity field 0
    engine.addBeam({7.0, 8.0, 9.0, 0, 1, 0}); // second validity field 0
    engine.addBeam({7.0, 8.0, 0.0});          // z 0
    engine.addBeam({10.0, 11.0, -12.5, 1});
    const QByteArray points = collectXyzPoints(engine);
    std::vector<double> values(std::size_t(points.size()) / sizeof(double));
    std::memcpy(values.data(), points.constData(), std::size_t(points.size()));
    EXPECT_EQ(values, (std::vector<double>{1.0, 2.0, 3.0, 10.0, 11.0, -12.5}));
}

TEST(CollectXyzPoints, SwitchIsOffUntilTurnedOn)
{
    EXPECT_FALSE(xyzCollectionEnabled());
    setXyzCollectionEnabled(true);
    EXPECT_TRUE(xyzCollectionEnabled());
    setXyzCollectionEnabled(false);
}
