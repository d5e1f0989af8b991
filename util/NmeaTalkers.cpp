#include "util/NmeaTalkers.h"

#include "util/SounderModels.h"

namespace sounder
{
namespace
{

struct tagTalkerRow
{
    unsigned code;
    const char* talker;
};

// Depth sounders of the VXA family and the shallow-water model report as a sounder ("SD").
constexpr tagTalkerRow kTalkers[] = {
    {VXA1, "SD"}, {VXA2, "SD"}, {VXA3, "SD"}, {VXA4, "SD"}, {VXS1, "SD"},
};

} // namespace

const char* nmeaTalkerForModel(unsigned modelCode)
{
    for (const tagTalkerRow& row : kTalkers)
        if (row.code == modelCode)
            return row.talker;
    return DEFAULT_TALKER;
}

std::string nmeaTalker(const std::string& tokenValue, unsigned modelCode)
{
    return tokenValue.size() == 2 ? tokenValue : std::string(nmeaTalkerForModel(modelCode));
}

} // namespace sounder
