#include "makeXYZ_RT/DistributorLogger.h"

log4cplus::Logger& distributorLogger()
{
    static log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("DATADISTRIBUTOR"));
    return logger;
}
