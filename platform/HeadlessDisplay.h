#pragma once
// Lets the program run headless: without a display and without an explicit Qt platform, Qt's
// offscreen platform is chosen. Call before the Qt application object is created.

namespace platform
{

// Sets QT_QPA_PLATFORM=offscreen when neither DISPLAY nor QT_QPA_PLATFORM is set (empty counts
// as unset). Returns whether it did.
bool chooseOffscreenWithoutDisplay();

} // namespace platform
