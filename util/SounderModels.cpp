#include "util/SounderModels.h"

namespace sounder
{
namespace
{

constexpr tagSounderModel kModels[] = {
    {VXA1, "VXA1", PortRule::D200, 1, 1500, VXA1, false},
    {VXA2, "VXA2", PortRule::D200, 1, 1500, VXA1, false},
    {VXA3, "VXA3", PortRule::Fixed14000, 1, 1500, VXA3, false},
    {VXA4, "VXA4", PortRule::D500, 1, 1500, VXA4, false},
    {VXS1, "VXS1", PortRule::PerModel, 1, 400, VXS1, false},
    {VXM1, "VXM1", PortRule::PerModel, 4, 2500, VXM1, false},
    {VXB1, "VXB1", PortRule::PerModel, 4, 4500, VXB1, false},
    {VXB2, "VXB2", PortRule::PerModel, 4, 4500, VXB2, false},
    {VXC1, "VXC1", PortRule::PerModel, 10, 10000, VXC1, false},
    {VXC2, "VXC2", PortRule::PerModel, 10, 10000, VXC2, false},
    {VXD1, "VXD1", PortRule::PerModel, 20, 12000, VXD1, false},
    {VXD2, "VXD2", PortRule::PerModel, 20, 12000, VXD2, false},
    {VXL1, "VXL1", PortRule::PerModel, kOtherMinDepth, kOtherMaxDepth, VXL1, true},
    {VXL2, "VXL2", PortRule::PerModel, kOtherMinDepth, kOtherMaxDepth, VXL2, true},
};

} // namespace

const tagSounderModel* findSounderModel(unsigned modelCode)
{
    for (const tagSounderModel& model : kModels)
        if (model.code == modelCode)
            return &model;
    return nullptr;
}

uint16_t filterModelCode(unsigned modelCode)
{
    const tagSounderModel* model = findSounderModel(modelCode);
    return model ? model->filterCode : static_cast<uint16_t>(modelCode);
}

bool isLegacyModel(unsigned modelCode)
{
    const tagSounderModel* model = findSounderModel(modelCode);
    return model && model->legacy;
}

} // namespace sounder
