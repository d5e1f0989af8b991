#include "util/CDgmTypeMap.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

std::string withType(const char* type)
{
    std::string dgm(24, '\0');
    dgm.replace(4, 4, type, 4);
    return dgm;
}

TEST(DgmTypeMap, NamedTypesGenericTypesAndNonDatagrams)
{
    const struct
    {
        const char* type;
        int id;
    } rows[] = {
        {"#MRZ", VXX_RANGE_AND_DEPTH},
        {"#SPO", VXX_POSITION},
        {"#SVP", VXX_SOUND_VELOCITY_PROFILE},
        {"#IOP", VXX_OP_RUNTIME},
        {"#IIP", VXX_INSTALLATION_PARAM},
        {"#SKM", VXX_ATTITUDE_VELOCITY},
        {"#MWC", VXX_WATER_COLUMN},
        {"#MST", VXX_STAVE},
        {"#SVT", VXX_SV_PROBE},
        {"#CPO", VXX_SPC_COMPATIBILITY},
        {"#CHE", VXX_MHC_COMPATIBILITY},
        {"#MSC", VXX_SCOPE},
        {"#XXX", VXX_GENERIC},
        {"#SCL", VXX_GENERIC},
        {"#SHI", VXX_GENERIC},
        {"#SDE", VXX_GENERIC},
        {"#MRz", VXX_GENERIC}, // case-sensitive
        {"#MRX", VXX_GENERIC}, // the first three characters alone do not name a type
        {"#\0\0\0", VXX_GENERIC},
        {"$MRZ", CDgmTypeMap::NO_SIGNAL},
        {"MRZ#", CDgmTypeMap::NO_SIGNAL},
    };
    for (const auto& row : rows)
    {
        const std::string dgm = withType(row.type);
        EXPECT_EQ(CDgmTypeMap::signalId(DgmView(dgm)), row.id) << std::string(row.type, 4);
    }
}

TEST(DgmTypeMap, FewerThanEightBytesHoldNoType)
{
    const std::string dgm = withType("#MRZ");
    EXPECT_EQ(CDgmTypeMap::signalId(DgmView(dgm.data(), 7)), CDgmTypeMap::NO_SIGNAL);
    EXPECT_EQ(CDgmTypeMap::signalId(DgmView(dgm.data(), 8)), VXX_RANGE_AND_DEPTH);
    EXPECT_EQ(CDgmTypeMap::signalId(DgmView()), CDgmTypeMap::NO_SIGNAL);
}

TEST(DgmTypeMap, ReassembledDatagramsMapToTheThreeJoinedTypesOnly)
{
    EXPECT_EQ(CDgmTypeMap::reassembledSignalId(withType("#MRZ")), VXX_RANGE_AND_DEPTH);
    EXPECT_EQ(CDgmTypeMap::reassembledSignalId(withType("#MWC")), VXX_WATER_COLUMN);
    EXPECT_EQ(CDgmTypeMap::reassembledSignalId(withType("#MST")), VXX_STAVE);
    EXPECT_EQ(CDgmTypeMap::reassembledSignalId(withType("#MSC")), CDgmTypeMap::NO_SIGNAL);
    EXPECT_EQ(CDgmTypeMap::reassembledSignalId(withType("#SPO")), CDgmTypeMap::NO_SIGNAL);
    EXPECT_EQ(CDgmTypeMap::reassembledSignalId(DgmView()), CDgmTypeMap::NO_SIGNAL);
}

} // namespace
