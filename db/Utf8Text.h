#pragma once

#include <cstddef>
#include <string>

// The text cut to at most maxBytes bytes without splitting a UTF-8 character: a character
// that would straddle the cut is left out whole. Bytes that are not UTF-8 are cut as bytes.
std::string utf8Prefix(const std::string& text, std::size_t maxBytes);
