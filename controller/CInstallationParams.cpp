#include "controller/CInstallationParams.h"

#include "util/CVlallUtils.h"

#include <cstdlib>

namespace
{

// Active position sensors are looked for under POSI_1 .. POSI_10.
const int MAX_POSITION_SENSORS = 10;

// atof of a text that is not NUL-terminated.
double toDouble(std::string_view text)
{
    return std::atof(std::string(text).c_str());
}

// The offset of one axis: the text after "POSI[n];<axis>=" up to the next ','.
double axisOffset(std::string_view text, int posiNumber, char axis)
{
    const std::string key = "POSI[" + std::to_string(posiNumber) + "];" + axis + "=";
    const std::size_t keyPos = text.find(key);
    if (keyPos == std::string_view::npos)
        return 0.0;
    const std::size_t start = keyPos + key.size();
    const std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos)
        return 0.0;
    return toDouble(text.substr(start, comma - start));
}

} // namespace

std::string_view CInstallationParams::text(DgmView iip)
{
    const std::size_t limit = CVlallUtils::limit(iip);
    if (limit < TEXT_OFFSET + vlall::TRAILER_SIZE)
        return std::string_view();
    return std::string_view(iip.data + TEXT_OFFSET, limit - vlall::TRAILER_SIZE - TEXT_OFFSET);
}

CInstallationParams::tagOffsets CInstallationParams::readOffsets(DgmView iip)
{
    const std::string_view installation = text(iip);
    tagOffsets offsets;
    offsets.x = axisOffset(installation, offsets.posiNumber, 'X');
    offsets.y = axisOffset(installation, offsets.posiNumber, 'Y');
    offsets.z = axisOffset(installation, offsets.posiNumber, 'Z');
    return offsets;
}

bool CInstallationParams::sectionValue(std::string_view text, std::string_view key, std::string_view name,
                                       std::string& value)
{
    const std::size_t keyPos = text.find(key);
    if (keyPos == std::string_view::npos)
        return false;
    const std::size_t colon = text.find(':', keyPos + 1);
    if (colon == std::string_view::npos)
        return false;
    const std::size_t comma = text.find(',', colon + 1);
    if (comma == std::string_view::npos)
        return false;
    const std::string_view section = text.substr(colon + 1, comma - colon - 1);
    const std::size_t namePos = section.find(name);
    if (namePos == std::string_view::npos)
        return false;
    const std::size_t equals = section.find('=', namePos);
    if (equals == std::string_view::npos)
        return false;
    const std::size_t end = section.find(';', equals + 1);
    value = std::string(section.substr(equals + 1, end == std::string_view::npos ? end : end - equals - 1));
    return true;
}

std::vector<CInstallationParams::tagWarning> CInstallationParams::checkWarnings(DgmView iip, int64_t nowSec)
{
    const std::string_view installation = text(iip);
    std::vector<tagWarning> warnings;
    for (int n = 1; n <= MAX_POSITION_SENSORS; ++n)
    {
        const std::string key = "POSI_" + std::to_string(n) + ":";
        std::string usage;
        std::string z;
        if (sectionValue(installation, key, "U=", usage) && usage == "ACTIVE" &&
            sectionValue(installation, key, "Z=", z) && toDouble(z) > 0.0)
            warnings.push_back({MSG_POSITION_Z_POSITIVE, z});
    }

    std::string waterline;
    if (sectionValue(installation, "VXXI:", "SWLZ=", waterline) && !waterline.empty() &&
        (!m_bWaterlineReported || nowSec - m_lastWaterlineReport > WATERLINE_REPORT_INTERVAL_SEC))
    {
        m_bWaterlineReported = true;
        m_lastWaterlineReport = nowSec;
        const double x = toDouble(waterline);
        const int message = x < 0.0   ? MSG_WATERLINE_NEGATIVE
                            : x > 0.0 ? MSG_WATERLINE_POSITIVE
                                      : MSG_WATERLINE_ZERO;
        warnings.push_back({message, waterline});
    }
    return warnings;
}
