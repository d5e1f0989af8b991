#include "controller/CPositionCheck.h"

#include "tests/support/DatagramBuilder.h"
#include "util/CVlallUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

constexpr std::size_t SPO_LAT = 40;
constexpr std::size_t SPO_LON = 48;
constexpr std::size_t SPO_SPEED = 56;
constexpr std::size_t SPO_COURSE = 60;
constexpr std::size_t SPO_SENSOR_SEC = 28;
constexpr std::size_t SPO_SENSOR_NANOSEC = 32;

std::string spo(uint32_t sec, uint32_t nanoSec, double lat, double lon = 10.0, float course = 0.0f)
{
    qrxtest::SpoSpec spec;
    spec.header.timeSec = sec;
    spec.header.timeNanoSec = nanoSec;
    spec.sensorTimeSec = sec;
    spec.sensorTimeNanoSec = nanoSec;
    spec.latitude_deg = lat;
    spec.longitude_deg = lon;
    spec.course_deg = course;
    spec.speed_mPerSec = 5.5f;
    return qrxtest::makeSpo(spec);
}

template <class T> T at(const std::string& dgm, std::size_t offset)
{
    return CVlallUtils::field<T>(DgmView(dgm), offset);
}

class PositionCheckTest : public ::testing::Test
{
protected:
    PositionCheckTest()
        : m_check([this] { return m_nowMs; }, [this](const std::string& text) { m_traces.push_back(text); })
    {
    }

    // A real fix as the position step hands it over.
    std::optional<std::string> realFix(const std::string& fix)
    {
        std::optional<std::string> substitute = m_check.check(DgmView(fix), false);
        m_check.noteRealFix(DgmView(fix));
        return substitute;
    }

    int64_t m_nowMs = 1000;
    std::vector<std::string> m_traces;
    CPositionCheck m_check;
};

TEST_F(PositionCheckTest, ValidFixesAndHeadings)
{
    EXPECT_TRUE(CPositionCheck::isValidFix(DgmView(spo(1, 0, 59.0))));
    std::string invalid = spo(1, 0, 59.0);
    qrxtest::putU16(invalid, 24, 0);
    EXPECT_FALSE(CPositionCheck::isValidFix(DgmView(invalid)));
    const std::string whole = spo(1, 0, 59.0);
    EXPECT_FALSE(CPositionCheck::isValidFix(DgmView(whole.data(), 60))) << "fixed part cut off";

    struct HeadingCase
    {
        uint8_t status;
        uint16_t contents;
        bool taken;
    };
    const HeadingCase cases[] = {
        {0x01, 0x04, true}, {0x11, 0x04, false}, {0x00, 0x04, false}, {0x01, 0x02, false}};
    for (const HeadingCase& c : cases)
    {
        qrxtest::SkmSpec spec;
        spec.sensorStatus = c.status;
        spec.dataContents = c.contents;
        spec.headings = {123.456f};
        const std::string skm = qrxtest::makeSkm(spec);
        const std::optional<int32_t> heading = CPositionCheck::skmHeading(DgmView(skm));
        EXPECT_EQ(heading.has_value(), c.taken) << int(c.status) << "/" << c.contents;
        if (c.taken)
        {
            EXPECT_EQ(*heading, 12345);
        }
        EXPECT_FALSE(CPositionCheck::skmHeading(DgmView(skm.data(), 82)).has_value()) << "heading cut off";
    }
}

TEST_F(PositionCheckTest, JumpIsReplacedAndTheNextFixIsAcceptedAsItIs)
{
    m_check.setSettings({true, 3000, 10});
    EXPECT_FALSE(realFix(spo(100, 0, 59.0)));
    EXPECT_FALSE(realFix(spo(101, 0, 59.00005)));
    EXPECT_FALSE(realFix(spo(102, 0, 59.0001))) << "5.5 m/s is no jump";

    const std::optional<std::string> substitute = realFix(spo(103, 0, 59.01));
    ASSERT_TRUE(substitute.has_value()) << "1 km in one second is a jump";
    EXPECT_NEAR(at<double>(*substitute, SPO_LAT), 59.00015, 1e-6) << "continued from the two before";
    EXPECT_EQ(at<uint32_t>(*substitute, 12), 103u);
    EXPECT_NE(std::find(m_traces.begin(), m_traces.end(), "\n\tPos jmp. latest time 103, 0"), m_traces.end());

    EXPECT_FALSE(realFix(spo(104, 0, 59.02))) << "the fix after a jump gives no substitute";
}

TEST_F(PositionCheckTest, WithTheJumpCheckOffEveryFixIsKept)
{
    m_check.setSettings({false, 3000, 10});
    EXPECT_FALSE(realFix(spo(100, 0, 59.0)));
    EXPECT_FALSE(realFix(spo(101, 0, 59.00005)));
    EXPECT_FALSE(realFix(spo(102, 0, 60.0)));
    EXPECT_EQ(m_traces[0], "\n\tOrig. latest time 100, 0");
    EXPECT_EQ(m_traces[1], "\n\tOrig datagram Speed: 5");
}

TEST_F(PositionCheckTest, PredictsAlongTheCourseAndCarriesNanosecondsIntoSeconds)
{
    m_check.setSettings({true, 3000, 10});
    EXPECT_FALSE(m_check.predict()) << "no fix yet";
    realFix(spo(1000000, 200000000, 59.0));
    m_nowMs = 2000;
    EXPECT_FALSE(m_check.predict()) << "one fix is not enough";
    realFix(spo(1000001, 700000000, 59.00005));

    m_nowMs = 2500;
    std::optional<std::string> predicted = m_check.predict();
    ASSERT_TRUE(predicted.has_value());
    EXPECT_EQ(at<uint32_t>(*predicted, 12), 1000002u) << "700 ms + 500 ms carried into the seconds";
    EXPECT_EQ(at<uint32_t>(*predicted, 16), 200000000u);
    EXPECT_EQ(at<uint32_t>(*predicted, SPO_SENSOR_SEC), 1000002u);
    EXPECT_EQ(at<uint32_t>(*predicted, SPO_SENSOR_NANOSEC), 200000000u);
    const double lat = at<double>(*predicted, SPO_LAT);
    EXPECT_GT(lat, 59.00005) << "north, along course 0";
    EXPECT_NEAR(lat, 59.00005 + 1.85 / 111400.0, 1e-6) << "half a second at 5.56 m in 1.5 s";
    EXPECT_NEAR(at<double>(*predicted, SPO_LON), 10.0, 1e-7);
    EXPECT_NEAR(at<float>(*predicted, SPO_SPEED), 3.70f, 0.05f);
    EXPECT_EQ(at<float>(*predicted, SPO_COURSE), 0.0f);

    // Fed back, the prediction is the newest fix, and the track goes on from it.
    EXPECT_FALSE(m_check.check(DgmView(*predicted), true));
    m_nowMs = 3000;
    std::optional<std::string> next = m_check.predict();
    ASSERT_TRUE(next.has_value());
    EXPECT_GT(at<double>(*next, SPO_LAT), lat);
    EXPECT_EQ(at<uint32_t>(*next, 12), 1000002u);
    EXPECT_EQ(at<uint32_t>(*next, 16), 700000000u);

    // Predictions end once the last real fix is too old.
    m_nowMs = 2000 + 10000;
    EXPECT_FALSE(m_check.predict()) << "10 s after the last real fix";
}

TEST_F(PositionCheckTest, StationaryVesselIsPredictedAtItsPositionOnlyWithIdenticalFixes)
{
    m_check.setSettings({false, 3000, 10});
    realFix(spo(500, 0, 59.0));
    realFix(spo(501, 0, 59.0));
    m_nowMs = 1600;
    std::optional<std::string> predicted = m_check.predict();
    ASSERT_TRUE(predicted.has_value());
    EXPECT_EQ(at<double>(*predicted, SPO_LAT), static_cast<int>(59.0 * 2e7) / 2e7);
    EXPECT_EQ(at<float>(*predicted, SPO_SPEED), 0.0f);

    CPositionCheck other([this] { return m_nowMs; });
    other.setSettings({false, 3000, 10});
    other.check(DgmView(spo(500, 0, 59.0)), false);
    other.noteRealFix(DgmView(spo(500, 0, 59.0)));
    other.check(DgmView(spo(600, 0, 59.1)), false); // 100 s apart: no speed
    other.noteRealFix(DgmView(spo(600, 0, 59.1)));
    EXPECT_FALSE(other.predict()) << "speed 0 between different fixes";
}

TEST_F(PositionCheckTest, NoPredictionAfterAJump)
{
    m_check.setSettings({true, 3000, 10});
    realFix(spo(100, 0, 59.0));
    realFix(spo(101, 0, 59.00005));
    ASSERT_TRUE(realFix(spo(102, 0, 59.5)).has_value());
    m_nowMs += 500;
    EXPECT_FALSE(m_check.predict());
}

} // namespace
