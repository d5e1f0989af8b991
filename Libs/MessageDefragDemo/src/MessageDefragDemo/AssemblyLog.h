#pragma once

#include <log4cplus/logger.h>

// The reassembly engine's logger, "MESSASSEMBLY".
log4cplus::Logger& assemblyLogger();

// The local date and time in the C library's ctime form, ending with a line feed.
std::string ctimeNow();
