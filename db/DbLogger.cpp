#include "db/DbLogger.h"

log4cplus::Logger& dbLogger()
{
    static log4cplus::Logger instance = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("QRXDB"));
    return instance;
}
