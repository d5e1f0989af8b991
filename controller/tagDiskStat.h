#pragma once

#include <cstdint>
#include <string>

// The status of one disk as the disk manager reports it.
class tagDiskStat
{
public:
    virtual ~tagDiskStat() = default;

    std::string drive;        // drive root, such as "D:\"
    std::string label;        // volume label
    int32_t kind = 0;         // 1: the label holds the basic volume label; 2: any other disk
    int32_t low = 0;          // 1: free space at or below the limit
    double limit = -1.0;      // warning limit, GiB
    double freeSpace = -1.0;  // free to this process, GiB; -1 when not measured
    double totalSpace = -1.0; // total size, GiB
};
