#include "makeXYZ_RT/TideCorrection.h"

#include "tests/makeXYZ_RT/StubPingEngine.h"

#include "distribution/CTidelist.h"
#include "tests/support/DatagramBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

constexpr std::uint32_t kTimeSec = 1'700'000'000;
constexpr std::int64_t kTimeMs = std::int64_t(kTimeSec) * 1000;

qrxtest::StubPingEngine beamEngine(const std::vector<double>& depths)
{
    qrxtest::StubPingEngine engine;
    for (double z : depths)
        engine.addBeam({0.0, 0.0, z});
    return engine;
}

std::string datagram(const char* type)
{
    qrxtest::DgmHeaderSpec header;
    header.timeSec = kTimeSec;
    header.timeNanoSec = 250'000'000;
    return type == std::string("#MRZ") ? [&] {
        qrxtest::MrzSpec spec;
        spec.header = header;
        return qrxtest::makeMrz(spec);
    }()
                                       : qrxtest::makeGeneric(type, header);
}

class TideCorrectionTest : public ::testing::Test
{
protected:
    void SetUp() override { resetTideLists(); }
    void TearDown() override { resetTideLists(); }
};

struct ListCase
{
    const char* name;
    std::vector<std::int32_t> first, second; // one node each at the datagram's time, when given
    double expected;
};

TEST_F(TideCorrectionTest, ListChoiceAndLimits)
{
    const std::vector<ListCase> cases = {
        {"no lists", {}, {}, 0.0},
        {"only the first", {150}, {}, 1.5},
        {"only the second", {}, {-75}, -0.75},
        {"both: none", {150}, {-75}, 0.0},
        {"no tide counts as 0", {CTidelist::NO_TIDE}, {}, 0.0},
        {"12000 m kept", {1200000}, {}, 12000.0},
        {"beyond 12000 m: 0", {1200001}, {}, 0.0},
    };
    const std::string spo = datagram("#SPO");
    for (const ListCase& c : cases)
    {
        resetTideLists();
        for (std::int32_t cm : c.first)
            firstTideList().addNode(kTimeMs, cm);
        for (std::int32_t cm : c.second)
            secondTideList().addNode(kTimeMs, cm);
        EXPECT_DOUBLE_EQ(tideCorrectedDepth(DgmView(spo), nullptr), c.expected) << c.name;
    }
}

// The header's milliseconds count: a tide rising 1 cm per ms reads 250 cm at .250 s.
TEST_F(TideCorrectionTest, MrzBeamsGetTheTide)
{
    firstTideList().addNode(kTimeMs, 0);
    firstTideList().addNode(kTimeMs + 1000, 1000);
    qrxtest::StubPingEngine engine = beamEngine({10.0, 20.5});
    EXPECT_DOUBLE_EQ(tideCorrectedDepth(DgmView(datagram("#MRZ")), &engine), 2.5);
    EXPECT_DOUBLE_EQ(engine.beamDepth(0), 12.5);
    EXPECT_DOUBLE_EQ(engine.beamDepth(1), 23.0);

    qrxtest::StubPingEngine untouched = beamEngine({10.0});
    EXPECT_DOUBLE_EQ(tideCorrectedDepth(DgmView(datagram("#SPO")), &untouched), 2.5);
    EXPECT_DOUBLE_EQ(untouched.beamDepth(0), 10.0);
}

} // namespace
