#pragma once

#include <map>
#include <string>

// Token types as stored in the suite database and in the token cache.
enum ETokenType
{
    TOKEN_FLOAT = 1,
    TOKEN_INTEGER = 2,
    TOKEN_TEXT = 3,
};

// One parameter token; only the value field of its type is set.
struct tagTokenValue
{
    std::string description; // UTF-8, language 3, or empty
    int type = 0;            // ETokenType
    int intValue = 0;
    double floatValue = 0.0;
    std::string textValue; // UTF-8
};

// Tokens by name; names compare byte-wise and case-sensitively.
using TokenMap = std::map<std::string, tagTokenValue>;
