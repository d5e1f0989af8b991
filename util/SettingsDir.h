#pragma once
// The suite's settings folder as Qt callers use it; callers append file names to it.

#include "platform/PlatformPaths.h"

#include <QString>

// "$ProgramData/Norvane/orv/".
inline QString getSettingsDir()
{
    return QString::fromLocal8Bit(platform::settingsDir().c_str());
}
