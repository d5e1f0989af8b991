#include "distribution/SubscriberLogger.h"

log4cplus::Logger& subscriberLogger()
{
    static log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("DGMSUBSCRIBE"));
    return logger;
}
