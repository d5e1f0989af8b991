#pragma once

#include "util/VlallTypes.h"

#include <cstdint>

// Which datagrams belong to the controller's sounder: the header's model code
// must be the filter model code, and its system id the serial number, unless
// the serial number is the wildcard that takes every serial.
class CSounderFilter
{
public:
    static constexpr uint16_t ANY_SERIAL = 101;

    // Data that is no datagram ('#' not at offset 4) passes: it is a command text.
    // A datagram whose header is cut off before the ids is not ours.
    static bool accepts(DgmView data, uint16_t filterModelCode, uint16_t serialNumber);
};
