#pragma once
// Latin-1 catalogue texts with backslash escapes, turned into UTF-8.

#include <string>

// Fills the process-wide table of the 28 escaped Latin-1 bytes; later calls do nothing.
void buildLatin1EscapeTable();

// The table's text for a byte above 127, else the byte itself (an empty text for 0).
std::string escapeChar(int value);

// escapeChar of every byte of the text.
std::string escapeLatin1(const std::string& text);

// escapeLatin1, then decodes "\uXXXX" (up to four hex digits, code points below 2048) and
// "\c" escapes into UTF-8; bytes above 127 that are not escaped are dropped.
std::string decodeUnicodeEscapes(const std::string& text);
