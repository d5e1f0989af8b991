// The survey settings of one sounder in SurveyInfo.ini: defaults written once, the earlier
// surveys normalised, the cell size by model, and the projection copied to the grid folder.
#include "distribution/CSurveyData.h"

#include "tests/distribution/SettingsFolder.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <filesystem>
#include <fstream>

namespace
{

namespace fs = std::filesystem;

class SurveyDataTest : public ::testing::Test
{
protected:
    void SetUp() override { CSurveyData::resetDefaultsWritten(); }
    void TearDown() override { CSurveyData::resetDefaultsWritten(); }

    std::string iniPath() const { return m_folder.settingsDir() + "SurveyInfo.ini"; }
    // Arranges keys before the object under test reads them.
    void set(const QString& key, const QVariant& value) const
    {
        QSettings ini(QString::fromStdString(iniPath()), QSettings::IniFormat);
        ini.setValue(key, value);
    }
    QVariant stored(const QString& key) const
    {
        QSettings ini(QString::fromStdString(iniPath()), QSettings::IniFormat);
        return ini.value(key);
    }
    void writeFile(const std::string& path, const std::string& bytes) const
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    disttest::SettingsFolder m_folder;
};

TEST_F(SurveyDataTest, TheFirstReadWritesTheDefaults)
{
    const std::string grids = m_folder.root() + "/grids/";
    set("Common/GridDataRoot", QString::fromStdString(grids));
    {
        CSurveyData survey;
        EXPECT_TRUE(survey.readSurveyInfo("VXA1_40"));
        EXPECT_EQ(survey.getCurrentSurvey(), "Fallback_VXA1_40");
        EXPECT_EQ(survey.getSurveyComment(), "");
        EXPECT_EQ(survey.projectionName(), "Mercator");
        EXPECT_EQ(survey.gridSize(), 100);
        EXPECT_EQ(survey.getSurveyGridPath(), grids + "/Fallback_VXA1_40");
    }
    EXPECT_EQ(stored("Common/GridDataRoot").toString().toStdString(), grids);
    EXPECT_EQ(stored("Common/RawDataRoot").toString(), "C:/orvdata/raw/");
    EXPECT_EQ(stored("Common/RawFileNameStructure").toString(), "CNT _ YEAR MONTH DAY _ HOUR MIN SEC");
    EXPECT_EQ(stored("VXA1_40/CurrentSurvey").toString(), "Fallback_VXA1_40");
    EXPECT_EQ(stored("VXA1_40/Projection").toString(), "Mercator");
    EXPECT_EQ(stored("VXA1_40/GridSize").toInt(), 100);
    EXPECT_EQ(stored("VXA1_40/Comment").toString(), "");
    EXPECT_EQ(stored("VXA1_40/PreviousSurveys").toStringList(), QStringList{"Fallback_VXA1_40"});
    EXPECT_EQ(stored("VXA1_40/RawPath").toString(), "Fallback_VXA1_40");
    EXPECT_EQ(stored("VXA1_40/GridPath").toString().toStdString(), grids + "Fallback_VXA1_40");
    EXPECT_EQ(stored("VXA1_40/CurrLine").toInt(), 0);

    // Later reads of the process only read.
    set("VXA1_40/CurrentSurvey", "North");
    set("VXA1_40/Comment", "Harbour, east basin");
    set("Common/AppendName", true);
    CSurveyData again;
    again.readSurveyInfo("VXA1_40");
    EXPECT_EQ(again.getCurrentSurvey(), "North");
    EXPECT_EQ(again.getSurveyComment(), "Harbour, east basin");
    EXPECT_EQ(stored("Common/RawFileNameStructure").toString(), "CNT _ YEAR MONTH DAY _ HOUR MIN SEC");
    EXPECT_EQ(stored("VXA1_40/PreviousSurveys").toStringList(), QStringList{"Fallback_VXA1_40"});
}

TEST_F(SurveyDataTest, PreviousSurveysAreNormalised)
{
    struct Case
    {
        QStringList stored;
        QStringList expected;
    } cases[] = {
        {{"B:3", "A", "B:5", "::"}, {"A:0", "B:5"}},
        {{"Z:1", "a:2", "B:x"}, {"B:0", "Z:1", "a:2"}},
        {{"S:1:2", ":T:4"}, {"S:0", "T:4"}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSurveyData::normalisePreviousSurveys(c.stored), c.expected) << c.stored.join(' ').toStdString();
}

TEST_F(SurveyDataTest, TheCurrentSurveyTakesTheCurrentLineByItsExactName)
{
    set("VXA1_40/CurrentSurvey", "Line1");
    set("VXA1_40/CurrLine", 7);
    set("VXA1_40/PreviousSurveys", QStringList{"Line10:4", "Line1:2", "XLine1:3"});
    CSurveyData survey;
    survey.readSurveyInfo("VXA1_40");
    const QStringList expected{"Line1:7", "Line10:4", "XLine1:3"};
    EXPECT_EQ(survey.previousSurveys(), expected);
    EXPECT_EQ(stored("VXA1_40/PreviousSurveys").toStringList(), expected);

    // A survey not listed yet is added by the first read, without a line.
    CSurveyData::resetDefaultsWritten();
    set("VXA1_40/CurrentSurvey", "Line");
    CSurveyData other;
    other.readSurveyInfo("VXA1_40");
    EXPECT_EQ(stored("VXA1_40/PreviousSurveys").toStringList(),
              (QStringList{"Line1:7", "Line10:4", "XLine1:3", "Line"}));
}

TEST_F(SurveyDataTest, TheCellSizeFollowsTheModelOfTheGroup)
{
    set("Common/CellSizeA1", 250);
    set("Common/CellSizeD1", 2000);
    set("VXC1_3/GridSize", 42);
    struct Case
    {
        const char* group;
        int gridSize;
    } cases[] = {
        {"VXA1_40", 250}, {"VXA2_41", 250}, {"VXB1_1", 500}, {"VXC1_2", 1000}, {"VXD1_9", 2000},
        {"VXC1_3", 42},   {"GENERIC", 100}, {"vxa1_40", 100}, {"", 100},
    };
    for (const Case& c : cases)
    {
        CSurveyData survey;
        survey.readSurveyInfo(c.group);
        EXPECT_EQ(survey.gridSize(), c.gridSize) << c.group;
    }
}

TEST_F(SurveyDataTest, TheProjectionIsCopiedIntoTheGridFolderWithoutReplacing)
{
    const std::string grids = m_folder.root() + "/grids";
    set("Common/GridDataRoot", QString::fromStdString(grids));
    set("VXA1_40/CurrentSurvey", "North");
    set("VXA1_40/Projection", "UTM32N");
    const std::string setUps = m_folder.settingsDir() + "proj4/";
    writeFile(setUps + "UTM32N.projsetup", "utm 32");
    writeFile(setUps + "Mercator.projsetup", "mercator");

    CSurveyData survey;
    survey.readSurveyInfo("VXA1_40");
    const std::string copied = grids + "/North/orv_projv6.txt";
    EXPECT_EQ(survey.copyProjectionToGrid(), copied);
    EXPECT_EQ(qrxtest::readFile(copied), "utm 32");

    // A changed projection does not replace the survey's copy.
    set("VXA1_40/Projection", "Mercator");
    CSurveyData changed;
    changed.readSurveyInfo("VXA1_40");
    EXPECT_EQ(changed.copyProjectionToGrid(), copied);
    EXPECT_EQ(qrxtest::readFile(copied), "utm 32");

    // A set-up that does not exist copies nothing; the folder is made all the same.
    set("VXA1_40/CurrentSurvey", "South");
    set("VXA1_40/Projection", "Missing");
    CSurveyData missing;
    missing.readSurveyInfo("VXA1_40");
    EXPECT_EQ(missing.copyProjectionToGrid(), grids + "/South/orv_projv6.txt");
    EXPECT_TRUE(fs::is_directory(grids + "/South"));
    EXPECT_FALSE(fs::exists(grids + "/South/orv_projv6.txt"));
}

TEST_F(SurveyDataTest, TheDefaultGridFolderGoesThroughTheDriveMapping)
{
    const std::string driveC = m_folder.root() + "/c";
    ::setenv("QRX_DRIVE_C", driveC.c_str(), 1);
    writeFile(m_folder.settingsDir() + "proj4/Mercator.projsetup", "mercator");
    CSurveyData survey;
    survey.readSurveyInfo("VXB1_7");
    EXPECT_EQ(survey.getSurveyGridPath(), "C:/orvdata/grids//Fallback_VXB1_7");
    const std::string copied = survey.copyProjectionToGrid();
    ::unsetenv("QRX_DRIVE_C");
    EXPECT_EQ(copied, driveC + "/orvdata/grids/Fallback_VXB1_7/orv_projv6.txt");
    EXPECT_EQ(qrxtest::readFile(copied), "mercator");
    EXPECT_EQ(stored("Common/GridDataRoot"), QVariant()); // read, never written
}

} // namespace
