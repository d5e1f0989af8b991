#pragma once
// Turns the national-character codes of the message catalogue ("!!AE", "!!oe", ...) into the
// bytes of the deployment's 100-byte table "translate.bin".

#include <array>
#include <string>

class CTranslateChar
{
public:
    // Reads the table; the translator is enabled only when exactly 100 bytes were read.
    explicit CTranslateChar(const char* path);
    virtual ~CTranslateChar();

    CTranslateChar(const CTranslateChar&) = delete;
    CTranslateChar& operator=(const CTranslateChar&) = delete;

    // The text with every code replaced; unchanged when disabled or 2000 characters or longer.
    std::string translate(const std::string& text) const;

    bool enabled() const { return m_enabled; }

private:
    static constexpr std::size_t kTableSize = 100;
    static constexpr std::size_t kMaxText = 2000;

    std::array<unsigned char, kTableSize> m_table{};
    bool m_enabled = false;
};
