#include "util/Utils.h"

#include "platform/PlatformPaths.h"
#include "util/SounderModels.h"

#include <sys/stat.h>

namespace
{

constexpr std::string::size_type kMaxMakePathLength = 499;

bool isDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint32_t portBase(unsigned modelCode)
{
    const sounder::tagSounderModel* model = sounder::findSounderModel(modelCode);
    const sounder::PortRule rule = model ? model->portRule : sounder::PortRule::PerModel;
    switch (rule)
    {
    case sounder::PortRule::Fixed14000:
        return 14000;
    case sounder::PortRule::D200:
        return 10 * (1000 + 200);
    case sounder::PortRule::D500:
        return 10 * (1000 + 500);
    case sounder::PortRule::PerModel:
        break;
    }
    return 10u * (1000u + modelCode);
}

} // namespace

bool makePath(std::string path)
{
    if (path.size() > kMaxMakePathLength)
        return false;
    path = platform::mapSuitePath(path);
    if (path.empty() || isDirectory(path))
        return true;

    std::string prefix = path.front() == '/' ? "/" : "";
    std::string::size_type start = 0;
    while (start < path.size())
    {
        auto end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
        {
            prefix += path.substr(start, end - start) + "/";
            ::mkdir(prefix.c_str(), 0777); // an existing directory is fine; the final check decides
        }
        start = end + 1;
    }
    return isDirectory(path);
}

void getSounderDepthRange(int modelCode, double* minDepth, double* maxDepth)
{
    const sounder::tagSounderModel* model = modelCode >= 0 ? sounder::findSounderModel(modelCode) : nullptr;
    if (minDepth)
        *minDepth = model ? model->minDepth : sounder::kOtherMinDepth;
    if (maxDepth)
        *maxDepth = model ? model->maxDepth : sounder::kOtherMaxDepth;
}

uint16_t sounderPort(unsigned modelCode, int serialNumber, int n)
{
    const uint32_t sum = portBase(modelCode) + static_cast<uint32_t>(serialNumber) + static_cast<uint32_t>(n);
    return static_cast<uint16_t>(sum & 0xFFFFu);
}
