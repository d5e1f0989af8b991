#include "util/LogConfiguration.h"

#include "platform/PlatformPaths.h"

#include <log4cplus/configurator.h>
#include <log4cplus/consoleappender.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>

#include <sys/stat.h>

#include <memory>

namespace
{

const char* const kConfigName = "log4cplus_configureQRX.ini";

bool exists(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0;
}

void consoleOnStandardError()
{
    log4cplus::SharedAppenderPtr console(new log4cplus::ConsoleAppender(true, true));
    console->setLayout(
        std::make_unique<log4cplus::PatternLayout>(LOG4CPLUS_TEXT("%D{%H:%M:%S.%q} %-5p %c - %m%n")));
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    root.addAppender(console);
    root.setLogLevel(log4cplus::INFO_LOG_LEVEL);
}

} // namespace

std::string configureLogging(ELogFallback fallback)
{
    const std::string inSettings = platform::settingsDir() + kConfigName;
    std::string file = exists(inSettings) ? inSettings : std::string(kConfigName);
    if (fallback == ELogFallback::ConsoleOnStandardError && !exists(file))
    {
        consoleOnStandardError();
        return std::string();
    }
    log4cplus::PropertyConfigurator::doConfigure(LOG4CPLUS_STRING_TO_TSTRING(file));
    return file;
}
