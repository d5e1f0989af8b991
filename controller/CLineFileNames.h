#pragma once

#include <ctime>
#include <functional>
#include <string>

// The names of the survey line files, as the suite writes them (a Windows path
// from the suite stays in that form here; it is mapped only where a file is
// opened, moved or removed).
class CLineFileNames
{
public:
    static constexpr const char* EXT_LINE = ".vlall";
    static constexpr const char* EXT_LINE_FRAG = ".vlall_frag";
    static constexpr const char* EXT_LEGACY = ".dg";
    static constexpr const char* EXT_WATER_COLUMN = ".vlwcd_frag";
    static constexpr const char* TMP_SUFFIX = "_tmp";
    static constexpr const char* FRAG_SUFFIX = "_frag";
    static constexpr const char* DEFAULT_FILE = "\\9999Default.vlall";
    // The stamp used when the local time cannot be read.
    static constexpr const char* NO_TIME_STAMP = "0000000000";

    // ".vlall" while the water column goes to a file of its own, ".vlall_frag"
    // otherwise; ".dg" for the legacy models.
    static std::string lineExtension(bool legacy, bool waterColumnSeparate);

    // Default (9999) files get no file-close notice and start no child.
    static bool isDefaultFile(const std::string& path);

    // The path up to and including its last ':', '\' or '/'; empty when it has none.
    static std::string directoryOf(const std::string& path);

    // The line file's name with its extension replaced by ".vlwcd_frag" (appended when the
    // name does not hold the extension), on the drive `drive` ("E:") when one is given and
    // the name has a drive.
    static std::string waterColumnFile(const std::string& lineFile, const std::string& extension,
                                       const std::string& drive);
    // The water-column file the merge tool is given: always on the line file's drive.
    static std::string mergeFile(const std::string& lineFile, const std::string& extension);

    // "__yymmddhhmmss_" (line files) and "_yymmddhhmmss" (default files) of a
    // local time; NO_TIME_STAMP for a null time.
    static std::string lineStamp(const std::tm* localTime);
    static std::string defaultStamp(const std::tm* localTime);

    // The moved-aside name: the extension and what follows it (up to 32
    // characters) give way to the stamp, and the extension is appended again.
    // A name without the extension gets the stamp appended.
    static std::string stampedName(const std::string& file, const std::string& extension,
                                   const std::string& stamp);
    // "L1.vlwcd_frag" -> "L1" + stamp + ".vlwcd_frag".
    static std::string stampedWaterColumnName(const std::string& waterColumnFile, const std::string& stamp);

    // `name` when nothing of that name exists, else the first free of the names
    // with "_1", "_2", ... before the extension; empty when all of those are taken.
    static std::string firstFreeName(const std::string& name, const std::string& extension,
                                     const std::function<bool(const std::string&)>& exists);
};
