#include "controller/CInstallationParams.h"

#include "tests/support/DatagramBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using I = CInstallationParams;

// An "#IIP" with its 6 bytes of size, info and status, then the installation text.
std::string iip(const std::string& text)
{
    return qrxtest::DatagramBuilder("#IIP").appendZeros(6).append(text).build();
}

TEST(InstallationParamsTest, ReadsThePositionSensorOffsets)
{
    const std::string d = iip("OSCV:Empty,POSI[1];X=1.25,POSI[1];Y=-2.5,POSI[1];Z=0.75,POSI[2];X=9,");
    const I::tagOffsets offsets = I::readOffsets(DgmView(d));
    EXPECT_EQ(offsets.posiNumber, 1);
    EXPECT_DOUBLE_EQ(offsets.x, 1.25);
    EXPECT_DOUBLE_EQ(offsets.y, -2.5);
    EXPECT_DOUBLE_EQ(offsets.z, 0.75);

    const std::string noX = iip("POSI[1];Y=3,POSI[1];Z=4");
    const I::tagOffsets partial = I::readOffsets(DgmView(noX));
    EXPECT_EQ(partial.x, 0.0) << "missing key";
    EXPECT_EQ(partial.y, 3.0);
    EXPECT_EQ(partial.z, 0.0) << "no ',' after the value";
}

TEST(InstallationParamsTest, TextStaysInsideTheDatagram)
{
    std::string d = iip("POSI[1];X=5,");
    EXPECT_EQ(I::text(DgmView(d)), "POSI[1];X=5,");
    // A datagram that claims more than was received is read only as far as it came.
    EXPECT_EQ(I::readOffsets(DgmView(d.data(), 30)).x, 0.0);
    EXPECT_EQ(I::text(DgmView(d.data(), 20)), "");
    EXPECT_TRUE(I().checkWarnings(DgmView(d.data(), 12), 0).empty());
}

TEST(InstallationParamsTest, WarnsAboutEveryActiveSensorWithPositiveZ)
{
    const std::string d = iip("POSI_1:U=ACTIVE;X=0;Z=0.5;,POSI_2:U=PASSIVE;Z=3;,POSI_3:U=ACTIVE;Z=1.5;,"
                              "POSI_4:U=ACTIVE;Z=-1;,POSI_5:U=ACTIVE;Z=2");
    I params;
    const std::vector<I::tagWarning> warnings = params.checkWarnings(DgmView(d), 100);
    ASSERT_EQ(warnings.size(), 2u) << "the last section has no ',' and gives no value";
    EXPECT_EQ(warnings[0].message, 240);
    EXPECT_EQ(warnings[0].value, "0.5");
    EXPECT_EQ(warnings[1].value, "1.5");
}

TEST(InstallationParamsTest, WaterlineWarningAtMostEveryThreeHours)
{
    struct Step
    {
        std::string swlz;
        int64_t now;
        int expected; // 0: no message
    };
    const Step steps[] = {
        {"-0.2", 0, 241},  // the first report goes at once, at any time
        {"0.3", 60, 0},    // a change of sign within the interval is not reported
        {"0.3", 10800, 0}, // not more than 10800 s yet
        {"0.3", 10801, 242}, {"0", 21602, 243}, {"", 40000, 0}, // an empty value is no report
    };
    I params;
    for (const Step& s : steps)
    {
        const std::string d = iip("VXXI:SWLZ=" + s.swlz + ";SWLY=1,");
        const std::vector<I::tagWarning> warnings = params.checkWarnings(DgmView(d), s.now);
        if (s.expected == 0)
        {
            EXPECT_TRUE(warnings.empty()) << "at " << s.now;
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << "at " << s.now;
        EXPECT_EQ(warnings[0].message, s.expected);
        EXPECT_EQ(warnings[0].value, s.swlz);
    }
}

TEST(InstallationParamsTest, SectionValues)
{
    std::string value;
    EXPECT_TRUE(I::sectionValue("A:B=1;C=2,", "A:", "C=", value));
    EXPECT_EQ(value, "2");
    EXPECT_FALSE(I::sectionValue("A:B=1;C=2", "A:", "C=", value)) << "no ','";
    EXPECT_FALSE(I::sectionValue("A:B=1,", "A:", "C=", value)) << "no name";
    EXPECT_FALSE(I::sectionValue("X:B=1,", "A:", "B=", value)) << "no key";
}

} // namespace
