#include "app/ReadArg.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
constexpr std::size_t MAX_OPTION_NAME = 39;

void reportFormatError(const char* text)
{
    std::fprintf(stderr, "\n%s\n", text);
}

int findOption(int argc, char** argv, const std::string& name)
{
    for (int i = 1; i < argc; ++i)
    {
        if (argv[i] != nullptr && name == argv[i])
            return i;
    }
    return -1;
}

// Stores one argument (null when beyond the last one) for the conversion letter; false for an
// unknown letter.
bool storeValue(char conversion, const char* arg, va_list& pointers)
{
    switch (conversion)
    {
    case 'c':
        *va_arg(pointers, char*) = static_cast<char>(arg ? std::atoi(arg) : 0);
        return true;
    case 'd':
        *va_arg(pointers, double*) = arg ? std::atof(arg) : 0.0;
        return true;
    case 'i':
        *va_arg(pointers, int*) = arg ? std::atoi(arg) : 0;
        return true;
    case 'l':
        *va_arg(pointers, int*) = arg ? static_cast<int>(std::atol(arg)) : 0;
        return true;
    case 's':
        *va_arg(pointers, char**) = const_cast<char*>(arg);
        return true;
    case 'x':
        *va_arg(pointers, int*) = arg ? static_cast<int>(std::strtol(arg, nullptr, 16)) : 0;
        return true;
    default:
        return false;
    }
}
} // namespace

int ReadArg(int argc, char** argv, const char* format, ...)
{
    const char* dash = format ? std::strchr(format, '-') : nullptr;
    if (dash == nullptr)
    {
        reportFormatError("\nReadArg: Missing '-' in call argument.");
        return 0;
    }
    const std::size_t nameLength = std::min(std::strcspn(dash, " "), MAX_OPTION_NAME);
    const int optionIndex = findOption(argc, argv, std::string(dash, nameLength));
    if (optionIndex < 0)
        return 1;

    va_list pointers;
    va_start(pointers, format);
    int next = optionIndex + 1;
    int result = 2;
    for (const char* p = std::strchr(format, '%'); p != nullptr; p = std::strchr(p + 1, '%'))
    {
        const char* arg = next < argc ? argv[next] : nullptr;
        ++next;
        if (!storeValue(p[1], arg, pointers))
        {
            reportFormatError("\nReadArg: Faulty unnamed argument type");
            result = 0;
            break;
        }
    }
    va_end(pointers);
    return result;
}
