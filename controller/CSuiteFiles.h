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

    // 0, or -1 with errno set.
    static int removeFile(const std::string& suitePath);

    // Moves a file, replacing an existing target; across file systems the file
    // is copied, synced and the original removed. 0, or -1 with errno set.
    static int renameFileReplace(const std::string& fromSuitePath, const std::string& toSuitePath);
};
