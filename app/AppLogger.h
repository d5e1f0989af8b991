#pragma once

#include <log4cplus/logger.h>

// The application shell's logger "QRX".
log4cplus::Logger& appLogger();
