#pragma once
// A checked printf-style formatter for texts that come from the database (message catalogue,
// SQL texts for the error log). The arguments carry their types, so a conversion that has no
// argument, or one of the wrong kind, renders "?" instead of reading memory it was not given.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One typed argument: a signed or unsigned integer, a floating-point number or a text.
class FormatArg
{
public:
    enum class EKind
    {
        Signed,
        Unsigned,
        Double,
        Text,
        NullText, // a null const char*
    };

    FormatArg(int value) : m_kind(EKind::Signed), m_signed(value) {}
    FormatArg(long value) : m_kind(EKind::Signed), m_signed(value) {}
    FormatArg(long long value) : m_kind(EKind::Signed), m_signed(value) {}
    FormatArg(char value) : m_kind(EKind::Signed), m_signed(value) {}
    FormatArg(unsigned value) : m_kind(EKind::Unsigned), m_unsigned(value) {}
    FormatArg(unsigned long value) : m_kind(EKind::Unsigned), m_unsigned(value) {}
    FormatArg(unsigned long long value) : m_kind(EKind::Unsigned), m_unsigned(value) {}
    FormatArg(double value) : m_kind(EKind::Double), m_double(value) {}
    FormatArg(const char* text) : m_kind(text ? EKind::Text : EKind::NullText), m_text(text ? text : "") {}
    FormatArg(std::string text) : m_kind(EKind::Text), m_text(std::move(text)) {}
    FormatArg(std::string_view text) : m_kind(EKind::Text), m_text(text) {}

    EKind kind() const { return m_kind; }
    bool isInteger() const { return m_kind == EKind::Signed || m_kind == EKind::Unsigned; }
    int64_t asSigned() const { return m_kind == EKind::Signed ? m_signed : static_cast<int64_t>(m_unsigned); }
    uint64_t asUnsigned() const;
    double asDouble() const;
    const std::string& text() const { return m_text; }

private:
    EKind m_kind;
    int64_t m_signed = 0;
    uint64_t m_unsigned = 0;
    double m_double = 0.0;
    std::string m_text;
};

using FormatArgs = std::vector<FormatArg>;

// Conversions: d i u o x X c (integers), f F e E g G a A (numbers; an integer is converted),
// s (texts), %% ; with the flags "-+ #0", a width and a precision (either may be "*", taken
// from an integer argument) and any length modifier, which is ignored. A missing or
// mismatched argument renders "?". %n is refused: it renders "?" and takes no argument.
// An unknown conversion is copied as it stands.
class CMessageFormat
{
public:
    static std::string format(std::string_view format, const FormatArgs& args);
};
