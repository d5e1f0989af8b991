#include "controller/CQDatagram.h"

#include "tests/support/DatagramBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace
{

template <class T>
T at(const std::string& record, std::size_t offset)
{
    T value;
    std::memcpy(&value, record.data() + offset, sizeof(T));
    return value;
}

// 2022-11-11 12:34:56.789 UTC, model 641, at 59.5 N 10.25 E, 5.5 m/s on course 90.25.
qrxtest::SpoSpec knownSpo()
{
    qrxtest::SpoSpec spec;
    spec.header.echoSounderId = 641;
    spec.header.systemId = 40;
    spec.header.timeSec = 1668170096;
    spec.header.timeNanoSec = 789654321;
    spec.latitude_deg = 59.5;
    spec.longitude_deg = 10.25;
    spec.speed_mPerSec = 5.5f;
    spec.course_deg = 90.25f;
    spec.sensorText = std::string("$GPGGA,123456.00,5930.0000,N,01015.0000,E,4,12,0.8,1.0,M,,M,,*00\0", 66);
    return spec;
}

CQDatagram::tagSource source(const char* vesselId)
{
    CQDatagram::tagSource s;
    s.serialNumber = 40;
    s.heading = 12345;
    s.vesselId = vesselId;
    s.standard = true;
    return s;
}

TEST(QDatagram, KnownPositionGivesExactBytes)
{
    const std::string spo = qrxtest::makeSpo(knownSpo());
    const std::string r = CQDatagram::build(spo.data(), spo.size(), source("ABC"));
    ASSERT_EQ(r.size(), 42u);
    EXPECT_EQ(at<uint8_t>(r, 0), 0x02);
    EXPECT_EQ(at<uint8_t>(r, 1), 0x51);
    EXPECT_EQ(at<uint16_t>(r, 2), 641);
    EXPECT_EQ(at<int32_t>(r, 4), 20221111);
    EXPECT_EQ(at<int32_t>(r, 8), 45296789);
    EXPECT_EQ(at<uint16_t>(r, 12), 0);
    EXPECT_EQ(at<uint16_t>(r, 14), 40);
    // With no offsets the reference point is the fix itself.
    EXPECT_EQ(at<int32_t>(r, 16), 1190000000);
    EXPECT_EQ(at<int32_t>(r, 20), 102500000);
    EXPECT_EQ(at<int16_t>(r, 24), -2);
    EXPECT_EQ(at<int16_t>(r, 26), 550);
    EXPECT_EQ(at<int16_t>(r, 28), 9025);
    EXPECT_EQ(at<uint16_t>(r, 30), 12345);
    EXPECT_EQ(at<uint8_t>(r, 32), 128 + 4);
    EXPECT_EQ(at<uint8_t>(r, 33), 3);
    EXPECT_EQ(r.substr(34, 3), "ABC");
    EXPECT_EQ(r.substr(37, 5), std::string("\x00\x03\x00\x00\x00", 5));
}

TEST(QDatagram, OriginKindAndEmptyVesselId)
{
    const std::string spo = qrxtest::makeSpo(knownSpo());
    CQDatagram::tagSource s = source("");
    s.standard = false;
    const std::string r = CQDatagram::build(spo.data(), spo.size(), s);
    ASSERT_EQ(r.size(), CQDatagram::FIXED_SIZE);
    EXPECT_EQ(CQDatagram::kind(r.data(), r.size()), CQDatagram::KIND_ORIGO);
    EXPECT_EQ(at<uint8_t>(r, 33), 0);
    EXPECT_EQ(at<uint8_t>(r, 35), 0x03);
}

TEST(QDatagram, OffsetMovesTheReferencePoint)
{
    qrxtest::SpoSpec spec = knownSpo();
    spec.course_deg = 0.0f;
    const std::string spo = qrxtest::makeSpo(spec);
    CQDatagram::tagSource s = source("");
    s.offsetX = 10.0;
    const std::string r = CQDatagram::build(spo.data(), spo.size(), s);
    // 10 m ahead on course 0 moves the latitude by -9e-5 degrees; the longitude stays.
    EXPECT_EQ(at<int32_t>(r, 16), 1189998200);
    EXPECT_EQ(at<int32_t>(r, 20), 102500000);
}

struct QualityCase
{
    const char* name;
    std::string text;
    uint8_t expected;
};

void PrintTo(const QualityCase& c, std::ostream* os)
{
    *os << c.name;
}

class QDatagramQuality : public ::testing::TestWithParam<QualityCase>
{
};

TEST_P(QDatagramQuality, FixQualityByte)
{
    qrxtest::SpoSpec spec = knownSpo();
    spec.sensorText = GetParam().text;
    const std::string spo = qrxtest::makeSpo(spec);
    const std::string r = CQDatagram::build(spo.data(), spo.size(), source(""));
    ASSERT_EQ(r.size(), CQDatagram::FIXED_SIZE);
    EXPECT_EQ(at<uint8_t>(r, 32), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, QDatagramQuality,
    ::testing::Values(QualityCase{"noGga", std::string("$GPRMC,1,2,3,4,5,6,7\0", 22), 128},
                      QualityCase{"rtk", std::string("$GNGGA,t,la,N,lo,E,5,x\0", 24), 133},
                      QualityCase{"notNumber", std::string("$GPGGA,t,la,N,lo,E,q,x\0", 24), 128},
                      QualityCase{"tooFewSections", std::string("$GPGGA,t,la\0", 12), 128},
                      QualityCase{"wrapsModulo256", std::string("$GPGGA,t,la,N,lo,E,300\0", 24), (128 + 300) % 256},
                      QualityCase{"noTerminator", std::string("$GPGGA,t,la,N,lo,E,2"), 130},
                      // Read as a decimal int: leading blanks and a sign count.
                      QualityCase{"leadingBlank", std::string("$GPGGA,t,la,N,lo,E, 4,x\0", 24), 132},
                      QualityCase{"negative", std::string("$GPGGA,t,la,N,lo,E,-1,x\0", 24), 127}),
    [](const ::testing::TestParamInfo<QualityCase>& info) { return std::string(info.param.name); });

TEST(QDatagram, RefusesShortPositionDatagram)
{
    const std::string spo = qrxtest::makeSpo(knownSpo());
    EXPECT_TRUE(CQDatagram::build(spo.data(), CQDatagram::MIN_SPO_SIZE - 1, source("")).empty());
    EXPECT_TRUE(CQDatagram::build(nullptr, 0, source("")).empty());
    // Exactly the fixed part, with no sensor text, still makes a record.
    EXPECT_EQ(CQDatagram::build(spo.data(), CQDatagram::MIN_SPO_SIZE, source("")).size(), CQDatagram::FIXED_SIZE);
}

TEST(QDatagram, LongVesselIdIsCut)
{
    const std::string spo = qrxtest::makeSpo(knownSpo());
    const std::string id(300, 'V');
    const std::string r = CQDatagram::build(spo.data(), spo.size(), source(id.c_str()));
    EXPECT_EQ(r.size(), CQDatagram::FIXED_SIZE + CQDatagram::MAX_VESSEL_ID);
    EXPECT_EQ(at<uint8_t>(r, 33), 250);
}

TEST(QDatagram, NonFiniteFieldsGiveZero)
{
    qrxtest::SpoSpec spec = knownSpo();
    spec.latitude_deg = std::numeric_limits<double>::quiet_NaN();
    spec.speed_mPerSec = std::numeric_limits<float>::infinity();
    const std::string spo = qrxtest::makeSpo(spec);
    const std::string r = CQDatagram::build(spo.data(), spo.size(), source(""));
    EXPECT_EQ(at<int32_t>(r, 16), 0);
    EXPECT_EQ(at<int16_t>(r, 26), 0);
}

} // namespace
