#include "controller/CLineChildren.h"

#include "platform/PlatformPaths.h"
#include "platform/ProcessControl.h"

#include <cstdlib>

namespace
{

void readSetting(const char* name, std::string& value)
{
    const char* text = std::getenv(name);
    if (text != nullptr && *text != '\0')
        value = text;
}

} // namespace

CLineChildren::tagPrograms CLineChildren::programsFromEnvironment()
{
    tagPrograms programs;
    readSetting("QRX_PROCESSLINE_PROGRAM", programs.processLine);
    readSetting("QRX_POINTCLOUD_PROGRAM", programs.pointCloud);
    readSetting("QRX_MERGE_PROGRAM", programs.merge);
    return programs;
}

CLineChildren::CLineChildren(tagPrograms programs, std::string workDir)
    : m_programs(std::move(programs)), m_workDir(std::move(workDir))
{
}

std::vector<std::string> CLineChildren::processLineArgs(const std::string& lineFile,
                                                        const std::string& gridPath) const
{
    std::vector<std::string> args{m_programs.processLine, lineFile};
    // An empty grid path is no argument, as on the suite's own command line.
    if (!gridPath.empty())
        args.push_back(gridPath);
    return args;
}

std::vector<std::string> CLineChildren::pointCloudArgs(const std::string& lineFile) const
{
    return {m_programs.pointCloud, "-F", lineFile, "-o", platform::tempPath("xyz"), "-z"};
}

std::vector<std::string> CLineChildren::mergeArgs(const std::string& waterColumnFile) const
{
    return {m_programs.merge, "-R", "-F", waterColumnFile};
}

int CLineChildren::start(const std::vector<std::string>& args) const
{
    return platform::launchProcess(args, m_workDir);
}

std::string CLineChildren::commandText(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& arg : args)
        text += (text.empty() ? "" : " ") + arg;
    return text;
}
