#include "controller/CLineFileNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{

using N = CLineFileNames;

std::tm stampTime()
{
    std::tm t{};
    t.tm_year = 122; // 2022
    t.tm_mon = 10;   // November
    t.tm_mday = 11;
    t.tm_hour = 12;
    t.tm_min = 3;
    t.tm_sec = 4;
    return t;
}

TEST(LineFileNamesTest, ExtensionsAndStamps)
{
    EXPECT_EQ(N::lineExtension(false, true), ".vlall");
    EXPECT_EQ(N::lineExtension(false, false), ".vlall_frag");
    EXPECT_EQ(N::lineExtension(true, true), ".dg");
    const std::tm t = stampTime();
    EXPECT_EQ(N::lineStamp(&t), "__221111120304_");
    EXPECT_EQ(N::defaultStamp(&t), "_221111120304");
    EXPECT_EQ(N::lineStamp(nullptr), "0000000000");
    EXPECT_EQ(N::defaultStamp(nullptr), "0000000000");
}

struct NameCase
{
    std::string file;
    std::string extension;
    std::string stamp;
    std::string expected;
};

TEST(LineFileNamesTest, StampedNames)
{
    const NameCase cases[] = {
        {"D:\\s\\L1.vlall", ".vlall", "__221111120304_", "D:\\s\\L1__221111120304_.vlall"},
        {"D:\\s\\9999Default.vlall_tmp", ".vlall", "_221111120304", "D:\\s\\9999Default_221111120304.vlall"},
        {"D:\\s\\L1.vlall_frag", ".vlall_frag", "__221111120304_", "D:\\s\\L1__221111120304_.vlall_frag"},
        {"/data/s/L2.dg", ".dg", "0000000000", "/data/s/L20000000000.dg"},
        // Without its extension the name gets the stamp appended.
        {"D:\\s\\odd.name", ".vlall", "__221111120304_", "D:\\s\\odd.name__221111120304_"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(N::stampedName(c.file, c.extension, c.stamp), c.expected) << c.file;
    EXPECT_EQ(N::stampedWaterColumnName("D:\\s\\L1.vlwcd_frag", "__221111120304_"),
              "D:\\s\\L1__221111120304_.vlwcd_frag");
}

TEST(LineFileNamesTest, WaterColumnAndMergeFiles)
{
    EXPECT_EQ(N::waterColumnFile("D:\\s\\L1.vlall", ".vlall", ""), "D:\\s\\L1.vlwcd_frag");
    EXPECT_EQ(N::waterColumnFile("D:\\s\\L1.vlall", ".vlall", "E:"), "E:\\s\\L1.vlwcd_frag");
    EXPECT_EQ(N::waterColumnFile("/data/s/L1.vlall", ".vlall", "E:"), "/data/s/L1.vlwcd_frag")
        << "a name without a drive keeps its folder";
    EXPECT_EQ(N::mergeFile("D:\\s\\L1.vlall", ".vlall"), "D:\\s\\L1.vlwcd_frag");
    // Without the extension the water-column extension is appended: never the line's own name.
    EXPECT_EQ(N::waterColumnFile("/data/noext", ".vlall", ""), "/data/noext.vlwcd_frag");
    EXPECT_EQ(N::waterColumnFile("D:\\s\\UP.VLALL", ".vlall", "E:"), "E:\\s\\UP.VLALL.vlwcd_frag");
    EXPECT_EQ(N::mergeFile("D:\\s\\UP.VLALL", ".vlall"), "D:\\s\\UP.VLALL.vlwcd_frag");
    EXPECT_EQ(N::stampedWaterColumnName("/data/x.vlwcd_frag.vlwcd_frag", "_s"),
              "/data/x.vlwcd_frag_s.vlwcd_frag");
}

TEST(LineFileNamesTest, DirectoriesAndDefaultFiles)
{
    EXPECT_EQ(N::directoryOf("D:\\s\\L1.vlall"), "D:\\s\\");
    EXPECT_EQ(N::directoryOf("/data/s/L1.vlall"), "/data/s/");
    EXPECT_EQ(N::directoryOf("D:L1.vlall"), "D:");
    EXPECT_EQ(N::directoryOf("L1.vlall"), "");
    EXPECT_TRUE(N::isDefaultFile("\\9999Default.vlall"));
    EXPECT_FALSE(N::isDefaultFile("D:\\s\\0007_L.vlall"));
}

TEST(LineFileNamesTest, FirstFreeNameNumbersBeforeTheExtension)
{
    std::set<std::string> taken;
    auto exists = [&taken](const std::string& name) { return taken.count(name) != 0; };
    const std::string name = "D:\\s\\L1__221111120304_.vlall";
    EXPECT_EQ(N::firstFreeName(name, ".vlall", exists), name);
    taken.insert(name);
    EXPECT_EQ(N::firstFreeName(name, ".vlall", exists), "D:\\s\\L1__221111120304__1.vlall");
    taken.insert("D:\\s\\L1__221111120304__1.vlall");
    EXPECT_EQ(N::firstFreeName(name, ".vlall", exists), "D:\\s\\L1__221111120304__2.vlall");
    taken.insert("noext");
    EXPECT_EQ(N::firstFreeName("noext", ".vlall", exists), "noext_1");
    EXPECT_EQ(N::firstFreeName("x.vlall", ".vlall", [](const std::string&) { return true; }), "")
        << "nothing free is no name";
}

} // namespace
