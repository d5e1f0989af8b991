#include "db/CMessageFormat.h"

#include <cstdio>
#include <cstring>

namespace
{

// Widths and precisions beyond this gain nothing (texts are cut far below it) and would only
// allocate.
constexpr int kMaxWidth = 4096;
const char* const kBad = "?";

struct tagSpec
{
    std::string flags;
    int width = -1;
    int precision = -1;
    char conversion = '\0';
    bool bad = false; // a '*' without an integer argument
};

class CArgCursor
{
public:
    explicit CArgCursor(const FormatArgs& args) : m_args(args) {}
    const FormatArg* next() { return m_next < m_args.size() ? &m_args[m_next++] : nullptr; }

private:
    const FormatArgs& m_args;
    std::size_t m_next = 0;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A number of the format text, or one taken by '*'. Returns -1 for none.
int readCount(std::string_view f, std::size_t& i, CArgCursor& args, tagSpec& spec, bool isWidth)
{
    if (i < f.size() && f[i] == '*')
    {
        ++i;
        const FormatArg* arg = args.next();
        if (!arg || !arg->isInteger())
        {
            spec.bad = true;
            return -1;
        }
        int64_t value = arg->asSigned();
        if (value < 0)
        {
            if (!isWidth)
                return -1; // a negative precision counts as none
            spec.flags += '-';
            value = value < -kMaxWidth ? kMaxWidth : -value;
        }
        return static_cast<int>(value > kMaxWidth ? kMaxWidth : value);
    }
    if (i >= f.size() || !isDigit(f[i]))
        return -1;
    long value = 0;
    for (; i < f.size() && isDigit(f[i]); ++i)
        value = value > kMaxWidth ? value : value * 10 + (f[i] - '0');
    return static_cast<int>(value > kMaxWidth ? kMaxWidth : value);
}

// Parses the spec after '%'; i ends after the conversion character (or at the end).
tagSpec parseSpec(std::string_view f, std::size_t& i, CArgCursor& args)
{
    tagSpec spec;
    for (; i < f.size() && std::strchr("-+ #0", f[i]) && f[i] != '\0'; ++i)
        spec.flags += f[i];
    spec.width = readCount(f, i, args, spec, true);
    if (i < f.size() && f[i] == '.')
    {
        ++i;
        spec.precision = readCount(f, i, args, spec, false);
        if (spec.precision < 0 && !spec.bad)
            spec.precision = 0; // "%.f" has precision 0
    }
    while (i < f.size() && f[i] != '\0' && std::strchr("hlLqjzt", f[i]))
        ++i;
    if (i < f.size())
        spec.conversion = f[i++];
    return spec;
}

// snprintf with a spec this file built from checked parts and a value of the matching type.
template <typename T>
void appendPrintf(std::string& out, const tagSpec& spec, const char* length, char conversion, T value)
{
    std::string fmt = "%" + spec.flags;
    if (spec.width >= 0)
        fmt += std::to_string(spec.width);
    if (spec.precision >= 0)
        fmt += "." + std::to_string(spec.precision);
    fmt += length;
    fmt += conversion;
    const int size = std::snprintf(nullptr, 0, fmt.c_str(), value);
    if (size <= 0)
        return;
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(size) + 1);
    std::snprintf(&out[start], static_cast<std::size_t>(size) + 1, fmt.c_str(), value);
    out.resize(start + static_cast<std::size_t>(size));
}

void appendConversion(std::string& out, const tagSpec& spec, const FormatArg* arg)
{
    const char c = spec.conversion;
    if (spec.bad || !arg)
    {
        out += kBad;
        return;
    }
    if (std::strchr("di", c))
    {
        if (!arg->isInteger())
            out += kBad;
        else if (arg->kind() == FormatArg::EKind::Unsigned)
            appendPrintf(out, spec, "ll", 'u', static_cast<unsigned long long>(arg->asUnsigned()));
        else
            appendPrintf(out, spec, "ll", c, static_cast<long long>(arg->asSigned()));
    }
    else if (std::strchr("ouxX", c))
    {
        if (arg->isInteger())
            appendPrintf(out, spec, "ll", c, static_cast<unsigned long long>(arg->asUnsigned()));
        else
            out += kBad;
    }
    else if (c == 'c')
    {
        if (arg->isInteger())
            appendPrintf(out, spec, "", 'c', static_cast<int>(static_cast<unsigned char>(arg->asSigned())));
        else
            out += kBad;
    }
    else if (std::strchr("fFeEgGaA", c))
    {
        if (arg->kind() == FormatArg::EKind::Double || arg->isInteger())
            appendPrintf(out, spec, "", c, arg->asDouble());
        else
            out += kBad;
    }
    else // 's'
    {
        if (arg->kind() == FormatArg::EKind::Text)
            appendPrintf(out, spec, "", 's', arg->text().c_str());
        else
            out += kBad;
    }
}

} // namespace

uint64_t FormatArg::asUnsigned() const
{
    if (m_kind == EKind::Unsigned)
        return m_unsigned;
    // A negative int shows as its 32-bit pattern, as printf shows it; wider values as 64 bits.
    if (m_signed < 0 && m_signed >= INT32_MIN)
        return static_cast<uint32_t>(static_cast<int32_t>(m_signed));
    return static_cast<uint64_t>(m_signed);
}

double FormatArg::asDouble() const
{
    switch (m_kind)
    {
    case EKind::Double:
        return m_double;
    case EKind::Signed:
        return static_cast<double>(m_signed);
    case EKind::Unsigned:
        return static_cast<double>(m_unsigned);
    default:
        return 0.0;
    }
}

std::string CMessageFormat::format(std::string_view f, const FormatArgs& args)
{
    std::string out;
    out.reserve(f.size() + 32);
    CArgCursor cursor(args);
    for (std::size_t i = 0; i < f.size();)
    {
        if (f[i] != '%')
        {
            out += f[i++];
            continue;
        }
        const std::size_t start = i++;
        const tagSpec spec = parseSpec(f, i, cursor);
        const char c = spec.conversion;
        if (c == '%')
            out += '%';
        else if (c == 'n')
            out += kBad;
        else if (c != '\0' && std::strchr("diouxXcfFeEgGaAs", c))
            appendConversion(out, spec, cursor.next());
        else
            out.append(f.substr(start, i - start));
    }
    return out;
}
