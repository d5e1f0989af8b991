#include "util/SounderModels.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{

using namespace sounder;

TEST(SounderModels, VariantDatagramsCarryTheBaseCode)
{
    EXPECT_EQ(filterModelCode(VXA2), VXA1);
    for (unsigned code : {unsigned(VXA1), unsigned(VXA3), unsigned(VXB1), unsigned(VXL1), 0u, 100u, 70000u})
        EXPECT_EQ(filterModelCode(code), static_cast<uint16_t>(code)) << code;
}

TEST(SounderModels, OnlyTheTwoLegacyModelsAreLegacy)
{
    EXPECT_TRUE(isLegacyModel(VXL1));
    EXPECT_TRUE(isLegacyModel(VXL2));
    for (unsigned code : {unsigned(VXA1), unsigned(VXA2), unsigned(VXD2), 0u, 100u})
        EXPECT_FALSE(isLegacyModel(code)) << code;
}

TEST(SounderModels, CodesAndNamesAreUnique)
{
    std::set<uint16_t> codes;
    std::set<std::string> names;
    for (unsigned code = 0; code <= 0xFFFF; ++code)
        if (const tagSounderModel* model = findSounderModel(code))
        {
            EXPECT_EQ(model->code, code);
            EXPECT_TRUE(codes.insert(model->code).second);
            EXPECT_TRUE(names.insert(model->name).second) << model->name;
        }
    EXPECT_EQ(codes.size(), 14u);
    EXPECT_EQ(findSounderModel(0x10000u + VXA1), nullptr) << "codes are not taken modulo 16 bits";
}

} // namespace
