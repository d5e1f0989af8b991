#include "controller/CLineFileNames.h"

#include <algorithm>

namespace
{

// The stamp replaces at most this many characters from the extension on.
const std::size_t STAMP_REPLACES = 32;
// More numbered names than any survey makes within one second.
const int MAX_NUMBERED_NAMES = 10000;

std::string formatStamp(const std::tm* localTime, const char* format)
{
    if (localTime == nullptr)
        return CLineFileNames::NO_TIME_STAMP;
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, format, localTime);
    return n == 0 ? std::string(CLineFileNames::NO_TIME_STAMP) : std::string(text, n);
}

// The line extension gives way to the water-column extension; a name without it gets the
// water-column extension appended, so the two files never share a name.
std::string withWaterColumnExtension(const std::string& lineFile, const std::string& extension)
{
    const std::size_t pos = extension.empty() ? std::string::npos : lineFile.find(extension);
    if (pos == std::string::npos)
        return lineFile + CLineFileNames::EXT_WATER_COLUMN;
    return lineFile.substr(0, pos) + CLineFileNames::EXT_WATER_COLUMN +
           lineFile.substr(pos + extension.size());
}

} // namespace

std::string CLineFileNames::lineExtension(bool legacy, bool waterColumnSeparate)
{
    if (legacy)
        return EXT_LEGACY;
    return waterColumnSeparate ? EXT_LINE : EXT_LINE_FRAG;
}

bool CLineFileNames::isDefaultFile(const std::string& path)
{
    return path.find("9999") != std::string::npos;
}

std::string CLineFileNames::directoryOf(const std::string& path)
{
    const std::size_t last = path.find_last_of(":\\/");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string CLineFileNames::waterColumnFile(const std::string& lineFile, const std::string& extension,
                                            const std::string& drive)
{
    std::string name = withWaterColumnExtension(lineFile, extension);
    const std::size_t colon = name.find(':');
    if (!drive.empty() && colon != std::string::npos)
        name = drive + name.substr(colon + 1);
    return name;
}

std::string CLineFileNames::mergeFile(const std::string& lineFile, const std::string& extension)
{
    return withWaterColumnExtension(lineFile, extension);
}

std::string CLineFileNames::lineStamp(const std::tm* localTime)
{
    return formatStamp(localTime, "__%y%m%d%H%M%S_");
}

std::string CLineFileNames::defaultStamp(const std::tm* localTime)
{
    return formatStamp(localTime, "_%y%m%d%H%M%S");
}

std::string CLineFileNames::stampedName(const std::string& file, const std::string& extension,
                                        const std::string& stamp)
{
    const std::size_t pos = extension.empty() ? std::string::npos : file.find(extension);
    if (pos == std::string::npos)
        return file + stamp;
    const std::size_t replaced = std::min(file.size() - pos, STAMP_REPLACES);
    return file.substr(0, pos) + stamp + file.substr(pos + replaced) + extension;
}

std::string CLineFileNames::stampedWaterColumnName(const std::string& waterColumnFile,
                                                   const std::string& stamp)
{
    const std::size_t pos = waterColumnFile.rfind(EXT_WATER_COLUMN);
    return waterColumnFile.substr(0, pos) + stamp + EXT_WATER_COLUMN;
}

std::string CLineFileNames::firstFreeName(const std::string& name, const std::string& extension,
                                          const std::function<bool(const std::string&)>& exists)
{
    if (!exists(name))
        return name;
    const std::size_t found = extension.empty() ? std::string::npos : name.rfind(extension);
    const std::size_t pos = found == std::string::npos ? name.size() : found;
    for (int n = 1; n < MAX_NUMBERED_NAMES; ++n)
    {
        std::string candidate = name.substr(0, pos) + "_" + std::to_string(n) + name.substr(pos);
        if (!exists(candidate))
            return candidate;
    }
    return std::string();
}
