#include "platform/HeadlessDisplay.h"

#include <cstdlib>

namespace platform
{
namespace
{
bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}
} // namespace

bool chooseOffscreenWithoutDisplay()
{
    if (isSet("DISPLAY") || isSet("QT_QPA_PLATFORM"))
        return false;
    return setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;
}

} // namespace platform
