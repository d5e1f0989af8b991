#include "db/CTranslateChar.h"

#include <cstdio>

namespace
{

// Codes in the order of their replacement bytes in the table.
const char* const kCodes[] = {"!!AE", "!!ae", "!!OE", "!!oe", "!!AA", "!!aa", "!!o-",
                              "!!u-", "!!n-", "!!e-", "!!i-", "!!a-", "!!u_", "!!o_"};
constexpr std::size_t kCodeLength = 4;

} // namespace

CTranslateChar::CTranslateChar(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return;
    m_enabled = std::fread(m_table.data(), 1, kTableSize, file) == kTableSize;
    std::fclose(file);
}

CTranslateChar::~CTranslateChar() = default;

std::string CTranslateChar::translate(const std::string& text) const
{
    if (!m_enabled || text.size() >= kMaxText)
        return text;
    std::string work = text;
    // One pass replaces the first occurrence of each code; a replacement may form a new code,
    // so passes repeat until one changes nothing. Each replacement shortens the text.
    for (bool changed = true; changed;)
    {
        changed = false;
        for (std::size_t index = 0; index < sizeof kCodes / sizeof kCodes[0]; ++index)
        {
            const std::size_t pos = work.find(kCodes[index]);
            if (pos == std::string::npos)
                continue;
            const char byte = static_cast<char>(m_table[index]);
            if (byte == '\0')
                work.resize(pos); // a NUL byte ends the text
            else
                work.replace(pos, kCodeLength, 1, byte);
            changed = true;
        }
    }
    return work;
}
