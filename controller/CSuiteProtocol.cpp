#include "controller/CSuiteProtocol.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>

namespace
{

const char TALKER[] = "$VLORV";
const std::size_t TALKER_LEN = sizeof(TALKER) - 1;
const std::size_t REPORT_CHARS = 15;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Decimal reading as the suite's own parsers do it: leading blanks and a sign
// are accepted, reading stops at the first non-digit. Returns false with the
// error text when there are no digits or the value does not fit an int.
bool readDecimal(const char* p, const char* end, int& value, std::string& error)
{
    while (p < end && isBlank(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
    {
        negative = *p == '-';
        ++p;
    }
    if (p == end || *p < '0' || *p > '9')
    {
        error = "invalid stoi argument";
        return false;
    }
    long long v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
    {
        v = v * 10 + (*p - '0');
        if (v > static_cast<long long>(INT_MAX) + 1)
        {
            error = "stoi argument out of range";
            return false;
        }
    }
    if (negative)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
    {
        error = "stoi argument out of range";
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

tagParsedCommand parseVlorv(const char* data, std::size_t len)
{
    tagParsedCommand result;
    const char* end = data + len;
    const char* field = std::find(data, end, ',');
    if (field == end)
    {
        result.kind = tagParsedCommand::BAD_NUMBER;
        result.error = "missing message number";
        return result;
    }
    ++field;
    const char* fieldEnd = std::find(field, end, ',');
    int number = 0;
    if (!readDecimal(field, fieldEnd, number, result.error))
    {
        result.kind = tagParsedCommand::BAD_NUMBER;
        return result;
    }
    if (number < 0 || number > CSuiteProtocol::MAX_MESSAGE_NUMBER)
    {
        result.kind = tagParsedCommand::UNKNOWN;
        return result;
    }
    result.kind = tagParsedCommand::SIGNAL;
    result.signalId = CSuiteProtocol::VLORV_BASE + number;
    return result;
}

bool isKnownRNumber(int n)
{
    return n == 0 || (n >= 10 && n <= 14) || n == 20 || n == 30;
}

tagParsedCommand parseR(const char* data, std::size_t len)
{
    tagParsedCommand result;
    result.kind = tagParsedCommand::UNKNOWN_R;
    int number = 0;
    int digits = 0;
    for (std::size_t i = 4; i < std::min<std::size_t>(len, 6) && data[i] >= '0' && data[i] <= '9'; ++i)
    {
        number = number * 10 + (data[i] - '0');
        ++digits;
    }
    if (digits > 0 && isKnownRNumber(number))
    {
        result.kind = tagParsedCommand::SIGNAL;
        result.signalId = CSuiteProtocol::R_BASE + number;
    }
    return result;
}

// printf's %.2f without the process locale (Qt sets it from the environment).
std::string fixed2(double v)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(2) << v;
    return out.str();
}

std::string noticeText(const char* number, const std::string& sounderName)
{
    return std::string(TALKER) + "," + number + "," + sounderName + ",\n\r";
}

} // namespace

tagParsedCommand CSuiteProtocol::parse(const char* data, std::size_t len)
{
    if (data == nullptr)
        len = 0;
    if (len >= TALKER_LEN && std::memcmp(data, TALKER, TALKER_LEN) == 0)
        return parseVlorv(data, len);
    if (len >= 5 && data[0] == '$' && data[3] == 'R')
        return parseR(data, len);
    return tagParsedCommand{};
}

std::string CSuiteProtocol::unknownReport(const tagParsedCommand& parsed, const char* data, std::size_t len)
{
    const char* reason = parsed.kind == tagParsedCommand::UNKNOWN_R ? "Unknown R-datagram!\n" : "Unknown datagram!!\n";
    std::string text(reason);
    if (data != nullptr)
        text.append(data, std::min(len, REPORT_CHARS));
    return text;
}

std::string CSuiteProtocol::makeMsg1(uint16_t line, const std::string& file)
{
    return "$VLORV,1," + std::to_string(line) + "," + file + "\n\r";
}

std::string CSuiteProtocol::makeMsg4(bool logging)
{
    return logging ? "$VLORV,4,1\n\r" : "$VLORV,4,0\n\r";
}

std::string CSuiteProtocol::makeMsg7()
{
    return "$VLORV,7,\n\r";
}

std::string CSuiteProtocol::makeMsg25(uint16_t line, const std::string& file)
{
    return "$VLORV,25," + std::to_string(line) + "," + file + "\n\r";
}

std::string CSuiteProtocol::makeMsg454(const std::string& sounderName)
{
    return "$VLORV,454," + sounderName + "\n\r";
}

std::string CSuiteProtocol::makeMsg460(const std::string& sounderName)
{
    return noticeText("460", sounderName);
}

std::string CSuiteProtocol::makeMsg461(const std::string& sounderName)
{
    return noticeText("461", sounderName);
}

std::string CSuiteProtocol::makeMsg462(const std::string& sounderName)
{
    return noticeText("462", sounderName);
}

std::string CSuiteProtocol::makeMsg463(const std::string& sounderName)
{
    return noticeText("463", sounderName);
}

std::string CSuiteProtocol::makeMsg751(unsigned model, unsigned serial, const std::string& lineSize,
                                       const std::string& wcSize)
{
    return "$VLORV,751," + std::to_string(model) + "_" + std::to_string(serial) + ":" + lineSize + "," + wcSize +
           "\n\r";
}

std::string CSuiteProtocol::makeMsg753(int model, int serial, const std::string& drive, const std::string& label,
                                       int kind, int low, double limit, double freeSpace, double totalSpace)
{
    return "$VLORV,753," + std::to_string(model) + "_" + std::to_string(serial) + ":" + drive + "," + label + "," +
           std::to_string(kind) + "," + std::to_string(low) + "," + fixed2(limit) + "," + fixed2(freeSpace) + "," +
           fixed2(totalSpace) + ",\n\r";
}

std::string CSuiteProtocol::makeMsg754Head(int diskCount)
{
    return "$VLORV,754," + std::to_string(diskCount) + ",";
}

std::string CSuiteProtocol::makeMsg754Entry(const std::string& drive, const std::string& label, int kind, int low,
                                            double limit, double freeSpace, double totalSpace)
{
    std::string entry = drive + "," + label + "," + std::to_string(kind) + "," + std::to_string(low) + "," +
                        fixed2(limit) + "," + fixed2(freeSpace) + "," + fixed2(totalSpace) + ",";
    std::replace(entry.begin(), entry.end(), '\\', '/');
    return entry;
}

std::string CSuiteProtocol::makeMsg754Tail()
{
    return "\n\r";
}

std::string CSuiteProtocol::makeMsg999(int model, int serial, const std::string& path)
{
    return "$VLORV,999," + std::to_string(model) + "," + std::to_string(serial) + "," + path + "\n\r";
}
