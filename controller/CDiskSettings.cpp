#include "controller/CDiskSettings.h"

#include "db/CGetToken.h"

tagDiskSettings tagDiskSettings::read()
{
    CGetToken& tokens = CGetToken::instance();
    return from(tokens.getTokValueStr("DISK_VOLUME_LABEL_BASIC_NAME"),
                tokens.getTokValueInt("LOW_DISKSPACE_WARNING_LIMIT"),
                tokens.getTokValueInt("LOW_DISKSPACE_CHECK_INTERVAL"),
                tokens.getTokValueStr("DISK_STATUS_REPORT_ADDR"));
}

tagDiskSettings tagDiskSettings::from(const std::string& basicLabel, int limit, int intervalMs,
                                      const std::string& reportAddress)
{
    tagDiskSettings settings;
    if (!basicLabel.empty())
        settings.basicLabel = basicLabel;
    if (limit != 0)
        settings.limitGiB = limit < 1 ? 1 : limit;
    if (intervalMs != 0)
        settings.intervalMs = intervalMs;
    if (!reportAddress.empty())
        settings.reportAddress = reportAddress;
    return settings;
}
