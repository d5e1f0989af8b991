#include "util/StringUtils.h"

#include <algorithm>
#include <cctype>

namespace
{

std::string collapseRuns(std::string text, char c)
{
    auto end = std::unique(text.begin(), text.end(), [c](char a, char b) { return a == c && b == c; });
    text.erase(end, text.end());
    return text;
}

} // namespace

std::string collapseSlashes(std::string text)
{
    return collapseRuns(collapseRuns(std::move(text), '/'), '\\');
}

std::string normalizeSlashes(std::string path, bool toForward)
{
    const char from = toForward ? '\\' : '/';
    const char to = toForward ? '/' : '\\';
    path = collapseSlashes(std::move(path));
    std::replace(path.begin(), path.end(), from, to);
    return collapseRuns(std::move(path), to);
}

std::string trimChars(std::string text, const std::string& set)
{
    const auto first = text.find_first_not_of(set);
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

std::string trimLower(std::string text)
{
    text = trimChars(std::move(text), kWhitespace);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string cleanPath(std::string path)
{
    return normalizeSlashes(trimLower(std::move(path)), false);
}

void toUpper(std::string& text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
}

std::vector<std::string> splitString(const std::string& text, char delimiter)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start < text.size())
    {
        auto end = text.find(delimiter, start);
        if (end == std::string::npos)
            end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}
