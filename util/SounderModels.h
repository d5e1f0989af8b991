#pragma once
// The one table of sounder model codes (the echoSounderID of the datagram header) with what the
// program does differently per model: local port base, depth range, the datagram filter's code,
// and whether the model is a legacy one (no water-column file, ".dg" files). The numbers are
// this program's own assignment; every code not in the table is handled by the generic rules.

#include <cstdint>

namespace sounder
{

enum ModelCode : uint16_t
{
    VXA1 = 611, // VXA family, port base 12000
    VXA2 = 612, // variant of VXA1; its datagrams carry VXA1's code
    VXA3 = 613, // VXA family, port base 14000
    VXA4 = 614, // VXA family, port base 15000
    VXS1 = 621, // shallow-water model
    VXM1 = 631, // mid-depth model
    VXB1 = 641,
    VXB2 = 642,
    VXC1 = 651,
    VXC2 = 652,
    VXD1 = 661,
    VXD2 = 662,
    VXL1 = 671, // legacy models
    VXL2 = 672,
};

// How sounderPort derives the port base of a model: 10 x (1000 + d) with d = 200 or 500 for two
// VXA rows, a fixed 14000 for one, and d = the model code for every other model.
enum class PortRule
{
    Fixed14000,
    D200,
    D500,
    PerModel,
};

struct tagSounderModel
{
    uint16_t code;
    const char* name; // as the suite names the sounder ("VXA1_40" is VXA1, serial 40)
    PortRule portRule;
    double minDepth; // metres
    double maxDepth;
    uint16_t filterCode; // the code that this model's datagrams carry
    bool legacy;
};

// Depth range of a code without a row of its own, in metres.
inline constexpr double kOtherMinDepth = 5.0;
inline constexpr double kOtherMaxDepth = 12000.0;

// The model's row, or null for a code without one.
const tagSounderModel* findSounderModel(unsigned modelCode);

// The code that incoming datagrams of this model carry: the base code for a variant, else the code.
uint16_t filterModelCode(unsigned modelCode);

// Legacy models have no separate water-column file and use the ".dg" extension.
bool isLegacyModel(unsigned modelCode);

} // namespace sounder
