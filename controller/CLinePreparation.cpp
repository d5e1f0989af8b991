#include "controller/CLinePreparation.h"

#include "controller/CLineFileNames.h"
#include "util/Utils.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace
{

struct tagToken
{
    const char* token;
    const char* format;
};

const tagToken NAME_TOKENS[] = {
    {"_TOKYEAR_", "%Y"}, {"_TOKMONTH_", "%m"}, {"_TOKDAY_", "%d"},
    {"_TOKHOUR_", "%H"}, {"_TOKMIN_", "%M"},   {"_TOKSEC_", "%S"},
};

// Terms of the time-out: X = depth / 0.26 x 2.5 / 1600, time-out = trunc(X + 2) seconds.
const double TIMEOUT_SOUND = 0.26;
const double TIMEOUT_FACTOR = 2.5;
const double TIMEOUT_SCALE = 1600.0;
const double TIMEOUT_MARGIN_SEC = 2.0;

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with)
{
    for (std::size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

} // namespace

CLinePreparation::tagPrepareCommand CLinePreparation::parseCommand(const char* text, std::size_t len)
{
    tagPrepareCommand command;
    if (text == nullptr)
        return command;
    const std::string copy(text, len);
    std::size_t pos = 0;
    std::string line;
    for (int field = 0; field < 3; ++field)
    {
        pos = copy.find_first_not_of(',', pos);
        if (pos == std::string::npos)
            return command;
        const std::size_t end = copy.find(',', pos);
        if (field == 2)
            line = copy.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end;
        if (pos == std::string::npos)
            break;
    }
    // Read as atoi does, but a number past the 16 bits of a line number is marked, never wrapped.
    errno = 0;
    const long number = std::strtol(line.c_str(), nullptr, 10);
    command.lineInRange = errno != ERANGE && number >= 0 && number <= UINT16_MAX;
    command.line = command.lineInRange ? static_cast<uint16_t>(number) : 0;
    if (pos == std::string::npos)
        return command;
    const std::size_t start = copy.find_first_not_of("\n\r", pos + 1);
    if (start == std::string::npos)
        return command;
    command.name = copy.substr(start, copy.find_first_of("\n\r", start) - start);
    command.hasName = !command.name.empty();
    return command;
}

std::string CLinePreparation::withFrag(const std::string& name, bool waterColumnSeparate)
{
    if (waterColumnSeparate || endsWith(name, CLineFileNames::FRAG_SUFFIX))
        return name;
    return name + CLineFileNames::FRAG_SUFFIX;
}

std::string CLinePreparation::replaceTokens(const std::string& name, int64_t utcSeconds)
{
    const std::time_t time = static_cast<std::time_t>(utcSeconds);
    std::tm utc{};
    if (gmtime_r(&time, &utc) == nullptr)
        return name;
    std::string result = name;
    for (const tagToken& token : NAME_TOKENS)
    {
        char value[16];
        const std::size_t n = std::strftime(value, sizeof value, token.format, &utc);
        replaceAll(result, token.token, std::string(value, n));
    }
    return result;
}

uint32_t CLinePreparation::responseTimeoutMs(unsigned modelCode)
{
    double maxDepth = 0.0;
    getSounderDepthRange(static_cast<int>(modelCode), nullptr, &maxDepth);
    const double x = maxDepth / TIMEOUT_SOUND * TIMEOUT_FACTOR / TIMEOUT_SCALE;
    const auto timeout = static_cast<uint32_t>(std::trunc(x + TIMEOUT_MARGIN_SEC)) * 1000u;
    return timeout < MIN_RESPONSE_TIMEOUT_MS ? MIN_RESPONSE_TIMEOUT_MS : timeout;
}
