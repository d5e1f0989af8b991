#include "pulink/PuSocksLog.h"

log4cplus::Logger& puSocksLogger()
{
    static log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("PU_SOCKS"));
    return logger;
}
