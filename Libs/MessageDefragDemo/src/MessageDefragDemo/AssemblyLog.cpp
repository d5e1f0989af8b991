#include "MessageDefragDemo/AssemblyLog.h"

#include <ctime>

log4cplus::Logger& assemblyLogger()
{
    static log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("MESSASSEMBLY"));
    return logger;
}

std::string ctimeNow()
{
    const std::time_t now = std::time(nullptr);
    char buffer[64] = {0};
    if (!ctime_r(&now, buffer))
        return "\n";
    return buffer;
}
