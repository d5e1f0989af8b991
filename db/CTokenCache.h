#pragma once

#include <QByteArray>
#include <QDateTime>
#include <string>

#include "db/TokenValue.h"

// The token cache file "ORVTokens.json": its JSON layout, and reading and replacing it.
// Callers hold the token lock file around every call that touches the file.
class CTokenCache
{
public:
    enum class Parse
    {
        Ok,          // at least one token
        NotAnObject, // not JSON, or JSON that is not an object
        NoTokens,
    };

    // Fills tokens from the document. Entries without a usable value are left out.
    static Parse parse(const QByteArray& json, TokenMap& tokens);

    // The indented document: "version" "1", "lastsave" (local time, yyyyMMdd_hhmmss), and
    // "tokens" in ascending order of the names.
    static QByteArray serialize(const TokenMap& tokens, const QDateTime& saveTime);

    // A float value as printf "%g" writes it: 6 significant digits, locale-independent.
    static std::string formatFloat(double value);

    // Reads the whole file; false with errno set when it cannot be opened or read.
    static bool readFile(const std::string& path, QByteArray& contents);

    // Writes a temporary file in the same folder, syncs it and renames it over path, so that
    // the file is always either the old or the new contents. False with errno set.
    static bool replaceFile(const std::string& path, const QByteArray& contents);
};
