#include "app/AppLogger.h"

log4cplus::Logger& appLogger()
{
    static log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("QRX"));
    return logger;
}
