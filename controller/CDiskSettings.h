#pragma once

#include <cstdint>
#include <string>

// The disk manager's settings, from the parameter tokens, with their defaults and clamps.
struct tagDiskSettings
{
    static constexpr int32_t DEFAULT_INTERVAL_MS = 180000;
    static constexpr int32_t DEFAULT_LIMIT_GIB = 100;

    std::string basicLabel = "RAW";               // DISK_VOLUME_LABEL_BASIC_NAME
    double limitGiB = DEFAULT_LIMIT_GIB;          // LOW_DISKSPACE_WARNING_LIMIT: 0 gives 100, below 1 gives 1
    int32_t intervalMs = DEFAULT_INTERVAL_MS;     // LOW_DISKSPACE_CHECK_INTERVAL: 0 gives 180000
    std::string reportAddress = "localhost:4817"; // DISK_STATUS_REPORT_ADDR (drive-scan mode)

    // Reads the tokens now.
    static tagDiskSettings read();
    // The settings that the given token values give.
    static tagDiskSettings from(const std::string& basicLabel, int limit, int intervalMs,
                                const std::string& reportAddress);
};
