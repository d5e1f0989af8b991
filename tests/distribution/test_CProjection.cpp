// The projection against PROJ with the system's data: the default file, Mercator and UTM in
// centimetres, the UTM set-up files and the failures that must not give a position.
#include "distribution/CProjection.h"

#include "tests/distribution/SettingsFolder.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace
{

namespace fs = std::filesystem;

const char* const kDefaultBytes = "<ORV_Projection>\r\nEPSG:4326\r\n+proj=merc +units=cm +ellps=WGS84\r\n";

class ProjectionTest : public ::testing::Test
{
protected:
    void TearDown() override { deleteProjectionInstance(); }

    void writeFile(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string proj4() const { return m_folder.settingsDir() + "proj4"; }

    disttest::SettingsFolder m_folder;
};

TEST_F(ProjectionTest, FirstUseWritesTheDefaultFileAndProjectsMercatorInCentimetres)
{
    CProjection* projection = projectionInstance();
    ASSERT_NE(projection, nullptr);
    EXPECT_EQ(projectionInstance(), projection);
    EXPECT_EQ(qrxtest::readFile(m_folder.settingsDir() + "orv_projv6.txt"), kDefaultBytes);
    EXPECT_TRUE(projection->isValid());

    double northing = 0;
    double easting = 0;
    ASSERT_EQ(projection->projectLatLon(60.0, 5.0, &northing, &easting), 0);
    EXPECT_NEAR(northing, 836269854, 1);
    EXPECT_NEAR(easting, 55659745, 1);
}

TEST_F(ProjectionTest, AnExistingDefaultFileIsReadAndNeverRewritten)
{
    const std::string utm =
        "<ORV_Projection>\r\nEPSG:4326\r\n+proj=utm +zone=32 +north +approx +units=cm +ellps=WGS84\r\n";
    writeFile(m_folder.settingsDir() + "orv_projv6.txt", utm);

    CProjection* projection = projectionInstance();
    double northing = 0;
    double easting = 0;
    ASSERT_EQ(projection->projectLatLon(60.0, 5.0, &northing, &easting), 0);
    EXPECT_NEAR(northing, 665815720, 1);
    EXPECT_NEAR(easting, 27697992, 1);
    EXPECT_EQ(qrxtest::readFile(m_folder.settingsDir() + "orv_projv6.txt"), utm);
}

TEST_F(ProjectionTest, UtmSetUpFilesFollowTheZoneTable)
{
    fs::create_directories(proj4());
    CProjection projection;
    struct Case
    {
        double latitude;
        double longitude;
        const char* file;
        const char* line3;
    } cases[] = {
        {60.0, 5.0, "UTM32N.projsetup", "+proj=utm +zone=32 +north +approx +units=cm +ellps=WGS84"},
        {78.0, 15.0, "UTM33N.projsetup", "+proj=utm +zone=33 +north +approx +units=cm +ellps=WGS84"},
        {-33.9, 18.4, "UTM34S.projsetup", "+proj=utm +zone=34 +south +approx +units=cm +ellps=WGS84"},
        {78.0, 45.0, "UTM38N.projsetup", "+proj=utm +zone=38 +north +approx +units=cm +ellps=WGS84"},
        {10.0, 180.0, "UTM1N.projsetup", "+proj=utm +zone=1 +north +approx +units=cm +ellps=WGS84"},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(projection.makeUtmProjSetup(c.latitude, c.longitude));
        EXPECT_EQ(qrxtest::readFile(proj4() + "/" + c.file),
                  std::string("<ORV_Projection>\r\nEPSG:4326\r\n") + c.line3 + "\r\n")
            << c.file;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(proj4()), fs::directory_iterator()), 5);
}

TEST_F(ProjectionTest, APositionWithoutZoneWritesNoFile)
{
    fs::create_directories(proj4());
    CProjection projection;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& position : {std::pair{nan, 5.0}, std::pair{60.0, nan}, std::pair{60.0, 1e300},
                                 std::pair{95.0, 5.0}})
    {
        EXPECT_TRUE(projection.makeUtmProjSetup(position.first, position.second));
        EXPECT_EQ(CProjection::utmZone(position.first, position.second), 0);
    }
    EXPECT_TRUE(fs::is_empty(proj4()));
    EXPECT_EQ(projection.writeProjSetup(0, false, false, "", ""), "");
}

TEST_F(ProjectionTest, AnExistingSetUpIsNeverRewrittenAndItsPathReturned)
{
    fs::create_directories(proj4());
    const std::string path = proj4() + "/UTM32N.projsetup";
    writeFile(path, "the suite's own");
    CProjection projection;
    EXPECT_EQ(projection.writeProjSetup(32, false, false, "", ""), path);
    EXPECT_TRUE(projection.makeUtmProjSetup(60.0, 5.0));
    EXPECT_EQ(qrxtest::readFile(path), "the suite's own");
}

TEST_F(ProjectionTest, TheUtmSetUpProjectsInItsZone)
{
    fs::create_directories(proj4());
    CProjection* projection = projectionInstance();
    projection->makeUtmProjSetup(60.0, 5.0);
    projection->setProjectionFile(proj4() + "/UTM32N.projsetup");
    projection->readProjectionFile(projection->projectionFile());
    ASSERT_EQ(projection->createTransform(), 0);

    double northing = 0;
    double easting = 0;
    ASSERT_EQ(projection->projectLatLon(60.0, 5.0, &northing, &easting), 0);
    EXPECT_NEAR(northing, 665815720, 1);
    EXPECT_NEAR(easting, 27697992, 1);
}

TEST_F(ProjectionTest, WithoutTransformationNothingIsProjected)
{
    // Two lines: the target is empty and PROJ makes no transformation of it.
    const std::string path = m_folder.settingsDir() + "two_lines.txt";
    writeFile(path, "<ORV_Projection>\r\nEPSG:4326\r\n");
    CProjection* projection = projectionInstance();
    projection->readProjectionFile(path);
    EXPECT_EQ(projection->sourceCrs(), "EPSG:4326");
    EXPECT_EQ(projection->targetCrs(), "");
    EXPECT_EQ(projection->createTransform(), -1);
    EXPECT_FALSE(projection->isValid());

    double northing = 1;
    double easting = 1;
    EXPECT_EQ(projection->projectLatLon(60.0, 5.0, &northing, &easting), -1);

    // A file that cannot be read leaves the texts as they were.
    projection->readProjectionFile(m_folder.settingsDir() + "missing.txt");
    EXPECT_EQ(projection->sourceCrs(), "EPSG:4326");
    EXPECT_EQ(projection->targetCrs(), "");
}

TEST_F(ProjectionTest, ResultsOutsideTheRecordFieldsAreRefused)
{
    CProjection* projection = projectionInstance();
    double northing = 0;
    double easting = 0;
    EXPECT_EQ(projection->projectLatLon(85.0, 179.0, &northing, &easting), 0);
    // Mercator grows without bound towards the pole: beyond 32 bits of centimetres, then infinite.
    EXPECT_EQ(projection->projectLatLon(89.0, 5.0, &northing, &easting), -1);
    EXPECT_EQ(projection->projectLatLon(90.0, 5.0, &northing, &easting), -1);
    EXPECT_EQ(projection->projectLatLon(std::nan(""), 5.0, &northing, &easting), -1);
}

TEST_F(ProjectionTest, LongLinesAreCutAndLineEndsDropped)
{
    const std::string path = m_folder.settingsDir() + "long.txt";
    writeFile(path, "<ORV_Projection>\nEPSG:4326\r\n" + std::string(600, 'x') + "\r\n");
    CProjection projection;
    projection.readProjectionFile(path);
    EXPECT_EQ(projection.sourceCrs(), "EPSG:4326");
    EXPECT_EQ(projection.targetCrs(), std::string(511, 'x'));
}

} // namespace
