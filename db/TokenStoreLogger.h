#pragma once

#include <log4cplus/logger.h>

// The one logger of the token store ("TOKENSTORE"), shared by its source files.
log4cplus::Logger& tokenStoreLogger();
