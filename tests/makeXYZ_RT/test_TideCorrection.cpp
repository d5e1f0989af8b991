#include "makeXYZ_RT/TideCorrection.h"

#include "makeXYZ_RT/CPingEngine.h"

#include "distribution/CTidelist.h"
#include "tests/support/DatagramBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

constexpr std::uint32_t kTimeSec = 1'700'000'000;
constexpr std::int64_t kTimeMs = std::int64_t(kTimeSec) * 1000;

// Beam depths only; no fan record.
class BeamEngine : public CPingEngine
{
public:
    explicit BeamEngine(std::vector<double> depths) : m_beams(depths.size() * beamrec::SIZE, '\0')
    {
        for (std::size_t k = 0; k < depths.size(); ++k)
            vlall::writeLE(&m_beams[k * beamrec::SIZE + beamrec::OFS_Z], depths[k]);
    }
    const char* currentFanRecord() const override { return nullptr; }
    char* beamRecords() override { return m_beams.data(); }
    int beamCount() const override { return int(m_beams.size() / beamrec::SIZE); }
    double depth(int k) const { return vlall::readLE<double>(&m_beams[k * beamrec::SIZE + beamrec::OFS_Z]); }

private:
    std::string m_beams;
};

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
    BeamEngine engine({10.0, 20.5});
    EXPECT_DOUBLE_EQ(tideCorrectedDepth(DgmView(datagram("#MRZ")), &engine), 2.5);
    EXPECT_DOUBLE_EQ(engine.depth(0), 12.5);
    EXPECT_DOUBLE_EQ(engine.depth(1), 23.0);

    BeamEngine untouched({10.0});
    EXPECT_DOUBLE_EQ(tideCorrectedDepth(DgmView(datagram("#SPO")), &untouched), 2.5);
    EXPECT_DOUBLE_EQ(untouched.depth(0), 10.0);
}

} // namespace
