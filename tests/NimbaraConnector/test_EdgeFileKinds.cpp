#include "NimbaraConnector/CEdgeConnector.h"
#include "NimbaraConnector/EdgeFileKinds.h"

#include <gtest/gtest.h>

namespace
{

struct tagKindCase
{
    const char* name;
    int kind;
    const char* sounder;
};

TEST(EdgeFileKinds, NamesMapBackToTheirKindsAndSounder)
{
    const EdgeFileNameTable table = edgeFileNameTable();
    const tagKindCase cases[] = {
        {"edgeMainApp_SB1.dat", 3, "SB1"},
        {"edgeMainApp31_SB1.dat", 4, "SB1"},
        {"edgeNumDispQrxEx_EM2.dat", 1, "EM2"},
        {"edgePUFullXml_SB1.xml", 25, "SB1"},
        {"C:/orv/edgeTarvex_SB1.dat", 12, "SB1"},
        {"plan.asciiplan", 17, ""},
        {"tile.tiff", 14, ""},
        {"a.b.7z", 19, ""},
        {"edgeMainApp_SB1.txt", 0, "SB1"},
        {"UNKNOWN.txt", 0, ""},
        {"odd_.dat", 0, ""}, // an empty sounder name matches nothing
    };
    for (const tagKindCase& c : cases)
    {
        QString sounder;
        EXPECT_EQ(edgeFileKindOf(table, c.name, &sounder), c.kind) << c.name;
        EXPECT_EQ(sounder, QString(c.sounder)) << c.name;
    }
}

TEST(EdgeFileKinds, FileNamesFillTheSounderOrStayEmpty)
{
    const EdgeFileNameTable table = edgeFileNameTable();
    EXPECT_EQ(table.value(3), "edgeMainApp_SOUNDER_NAME.dat");
    EXPECT_FALSE(table.contains(14));
    EXPECT_EQ(edgeFileName(table, 3, "SB1"), "edgeMainApp_SB1.dat");
    EXPECT_EQ(edgeFileName(table, 26, "X"), "edgePUUpdateXml_X.xml");
    EXPECT_EQ(edgeFileName(table, 3, ""), "");
    EXPECT_EQ(edgeFileName(table, 14, "SB1"), "");
    EXPECT_EQ(edgeFileName(table, 99, "SB1"), "");
}

struct tagTopicCase
{
    const char* name;
    const char* vessel;
    const char* topic;
};

TEST(EdgeFileKinds, TopicsByNameAndVessel)
{
    const tagTopicCase cases[] = {
        {"edgeMainApp_SB1.dat", "", "/ORVBinary/ORV_Status"},
        {"edgeMainApp_SB1.dat", "V7", "/ORVBinary/ORV_Status"},
        {"C:/data/edgeVXPos_SB1.dat", "V7", "/ORVBinary/Position"},
        {"edgeMainApp31_SB1.dat", "V7", ""},
        {"edgeTarvex_SB1.dat", "V7", "/V7/ORVBinary/ORV_REMOTE_CMD"},
        {"edgeTarvex_SB1.dat", "", "/ORVBinary/ORV_REMOTE_CMD"},
        {"edgeCopyParams_SB1.dat", "V7", "/V7/ORVBinary/HELMC_REMOTE_CMD"},
        {"edgeCopyParams_SB1.dat", "", "/ORVBinary/HELMC_REMOTE_CMD"},
        {"line.asciiplan", "V7", "/V7/ORVBinary/ORV_REMOTE_CMD"},
        {"C:/grid/terrain/zMedian/tile_3.tiff", "", "/ORVBinary/Terrain"},
        {"D:/grid/GridIndex.properties", "", "/ORVBinary/Terrain_Prop"},
        {"D:/grid/orv_projv6.txt", "", "/ORVBinary/Terrain_Proj"},
        {"C:/data/x.asvp", "", "/ORVBinary/asvp"},
        {"C:\\data\\x.asvp", "", "/ORVBinary/asvp"}, // one component, still of kind asvp
        {"/data/XYZ/line_1.7z", "", "/ORVBinary/XYZ7z"},
        {"/data/tracks/day_2.shipstrack", "V7", "/ORVBinary/shiptrack"},
        {"edgePUStatus_SB1.dat", "", "/ORVBinary/PU_Status"},
        {"noextension", "", ""},
        {"x.y.asvp", "", ""}, // the second piece decides
    };
    for (const tagTopicCase& c : cases)
        EXPECT_EQ(CEdgeConnector::topicForFile(c.name, c.vessel), QString(c.topic))
            << c.name << " / " << c.vessel;
}

} // namespace
