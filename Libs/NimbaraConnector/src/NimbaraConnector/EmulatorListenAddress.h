#pragma once

#include <QHostAddress>

// Where the emulators' servers and inputs listen. Loopback unless the setting
// QRX_EMULATOR_LISTEN names another address (for example 0.0.0.0), which widens them.
QHostAddress emulatorListenAddress();
