#pragma once
// The log4cplus logger of the datagram subscriber and its database reader.

#include <log4cplus/logger.h>

log4cplus::Logger& subscriberLogger();
