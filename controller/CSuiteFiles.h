#pragma once

#include <string>

// File operations on paths as the suite names them: each path is mapped to the
// local file system here (platform::mapSuitePath), so callers keep the name as
// received for every text they send back.
class CSuiteFiles
{
public:
    // The local path of a suite path.
    static std::string local(const std::string& suitePath);

    // Whether a file (or anything else) of that name exists.
    static bool exists(const std::string& suitePath);

    // Whether a directory of that name exists (a link to one counts).
    static bool isDirectory(const std::string& suitePath);

    // Whether both names reach the same existing file (links included).
    static bool sameFile(const std::string& suitePathA, const std::string& suitePathB);

    // Removes a file, never a directory. 0, or -1 with errno set.
    static int removeFile(const std::string& suitePath);

    // Moves a file, replacing an existing target; across file systems the file
    // is copied, synced and the original removed. 0, or -1 with errno set.
    static int renameFileReplace(const std::string& fromSuitePath, const std::string& toSuitePath);
};
