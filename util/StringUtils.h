#pragma once
// String and path-text helpers shared across the program.

#include <string>
#include <vector>

// A std::string with a virtual destructor, for classes that derive from a string.
class stringEx : public std::string
{
public:
    stringEx() = default;
    virtual ~stringEx() = default;
};

// The characters that trimLower removes from both ends: blank, tab, line feed, carriage return.
inline constexpr char kWhitespace[] = " \t\n\r";

// Every run of '/' becomes one '/', then every run of '\' one '\'.
std::string collapseSlashes(std::string text);

// Collapses runs of both separators; then all become '/' (toForward) or '\' (otherwise).
std::string normalizeSlashes(std::string path, bool toForward);

// Removes the characters of set from both ends.
std::string trimChars(std::string text, const std::string& set);

// trimChars with kWhitespace, then lower case.
std::string trimLower(std::string text);

// The form in which paths are compared: trimLower, then normalizeSlashes(.., false).
std::string cleanPath(std::string path);

void toUpper(std::string& text);

// The parts between delimiters, in order: an empty text gives no parts, consecutive delimiters
// give empty parts, a trailing delimiter adds no empty part.
std::vector<std::string> splitString(const std::string& text, char delimiter);
