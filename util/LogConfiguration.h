#pragma once
// The log4cplus set-up of the program, shared by qrx and the services driver: the file
// "log4cplus_configureQRX.ini" of the settings folder, else the one in the working directory.

#include <string>

enum class ELogFallback
{
    // Without either file, the working directory's name is configured all the same (qrx).
    ConfigFileOnly,
    // Without either file, every logger writes from INFO on to one console appender on
    // standard error (the services driver).
    ConsoleOnStandardError,
};

// Configures log4cplus, which must be initialised; returns the file configured from, empty when
// the console took its place.
std::string configureLogging(ELogFallback fallback);
