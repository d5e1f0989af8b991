#pragma once
// Two versions of a realistic token cache (a few hundred tokens) that a second process
// alternates between, and the values a reader may see of each.

#include "db/CTokenCache.h"

#include <QByteArray>
#include <QDateTime>
#include <cstdio>
#include <string>

namespace tokencacheversions
{

constexpr int kFillerTokens = 300;
constexpr int kFlipValues[2] = {1111, 2222};
constexpr size_t kTextLength = 2000;

inline std::string text(int version)
{
    return std::string(kTextLength, version == 0 ? 'a' : 'b');
}

inline std::string fillerName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "FILLER_TOKEN_%03d", i);
    return name;
}

inline int fillerValue(int i, int version)
{
    return i + version * 100000;
}

inline TokenMap tokens(int version)
{
    TokenMap map;
    map["FLIP"] = tagTokenValue{"flips between versions", TOKEN_INTEGER, kFlipValues[version], 0.0, ""};
    map["TEXT"] = tagTokenValue{"long text", TOKEN_TEXT, 0, 0.0, text(version)};
    for (int i = 0; i < kFillerTokens; ++i)
        map[fillerName(i)] = tagTokenValue{"filler token description", TOKEN_INTEGER, fillerValue(i, version), 0.0, ""};
    return map;
}

inline QByteArray document(int version)
{
    return CTokenCache::serialize(tokens(version), QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0)));
}

} // namespace tokencacheversions
