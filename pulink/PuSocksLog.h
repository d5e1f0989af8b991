#pragma once

#include <log4cplus/logger.h>

// The processing-unit link's logger, "PU_SOCKS".
log4cplus::Logger& puSocksLogger();
