#pragma once
// The log4cplus logger of the data distributor.

#include <log4cplus/logger.h>

log4cplus::Logger& distributorLogger();
