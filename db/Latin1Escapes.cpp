#include "db/Latin1Escapes.h"

#include <array>
#include <cstdio>
#include <mutex>

namespace
{

// Byte value -> its escape text; empty for a byte without one.
using EscapeTable = std::array<std::string, 256>;

EscapeTable& escapeTable()
{
    static EscapeTable table;
    return table;
}

void fillTable()
{
    static const unsigned char kEscaped[] = {161, 191, 193, 196, 197, 198, 201, 205, 209,
                                             211, 214, 216, 218, 220, 223, 225, 228, 229,
                                             230, 233, 237, 241, 243, 246, 248, 250, 252};
    EscapeTable& table = escapeTable();
    for (unsigned char value : kEscaped)
    {
        char text[8];
        std::snprintf(text, sizeof text, "\\u00%02X", value);
        table[value] = text;
    }
    table[186] = std::string(1, static_cast<char>(186));
}

std::once_flag g_tableBuilt;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void appendUtf8(std::string& out, unsigned value)
{
    if (value < 0x80)
    {
        out += static_cast<char>(value);
    }
    else if (value < 0x800)
    {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

} // namespace

void buildLatin1EscapeTable()
{
    std::call_once(g_tableBuilt, fillTable);
}

std::string escapeChar(int value)
{
    buildLatin1EscapeTable();
    if (value > 127 && value < 256 && !escapeTable()[value].empty())
        return escapeTable()[value];
    if (value == 0)
        return std::string();
    return std::string(1, static_cast<char>(value));
}

std::string escapeLatin1(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text)
        out += escapeChar(c);
    return out;
}

std::string decodeUnicodeEscapes(const std::string& text)
{
    const std::string in = escapeLatin1(text);
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c != '\\')
        {
            if (c < 0x80)
                out += static_cast<char>(c);
            continue;
        }
        if (i + 1 == in.size())
        {
            out += '\\';
            break;
        }
        const unsigned char next = static_cast<unsigned char>(in[++i]);
        if (next != 'u')
        {
            if (next < 0x80)
                out += static_cast<char>(next);
            continue;
        }
        unsigned value = 0;
        int digits = 0;
        for (int d; digits < 4 && i + 1 < in.size() && (d = hexValue(in[i + 1])) >= 0; ++digits, ++i)
            value = value * 16 + static_cast<unsigned>(d);
        appendUtf8(out, digits == 0 ? 'u' : value);
    }
    return out;
}
