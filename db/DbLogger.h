#pragma once
// The suite database's logger, "QRXDB".

#include <log4cplus/logger.h>

log4cplus::Logger& dbLogger();
