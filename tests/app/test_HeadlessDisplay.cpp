#include "platform/HeadlessDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
void setOrUnset(const char* name, const char* value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

TEST(HeadlessDisplay, OffscreenOnlyWithoutDisplayAndWithoutPlatform)
{
    struct Case
    {
        const char* display;
        const char* platform;
        bool chosen;
        const char* platformAfter;
    };
    const Case cases[] = {
        {nullptr, nullptr, true, "offscreen"}, {"", "", true, "offscreen"},
        {":0", nullptr, false, nullptr},       {nullptr, "xcb", false, "xcb"},
        {":1", "minimal", false, "minimal"},
    };
    for (const Case& c : cases)
    {
        setOrUnset("DISPLAY", c.display);
        setOrUnset("QT_QPA_PLATFORM", c.platform);
        EXPECT_EQ(platform::chooseOffscreenWithoutDisplay(), c.chosen);
        const char* after = std::getenv("QT_QPA_PLATFORM");
        if (c.platformAfter)
            EXPECT_STREQ(after, c.platformAfter);
        else
            EXPECT_EQ(after, nullptr);
    }
}
} // namespace
