#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The position record of event 81 (tagQDatagram), made from one valid "#SPO":
// a little-endian record of 39 + n bytes, n being the Vessel ID's length.
class CQDatagram
{
public:
    static constexpr std::size_t FIXED_SIZE = 39;
    static constexpr std::size_t MAX_VESSEL_ID = 250;
    static constexpr std::size_t KIND_OFFSET = 24;
    static constexpr int16_t KIND_STANDARD = -2;
    static constexpr int16_t KIND_ORIGO = -1;
    // The "#SPO" fields read reach up to its sensor text, which starts here.
    static constexpr std::size_t MIN_SPO_SIZE = 68;

    struct tagSource
    {
        uint16_t serialNumber = 0;
        uint16_t heading = 0;  // heading x 100 of the latest valid "#SKM"
        std::string vesselId;  // cut to MAX_VESSEL_ID
        double offsetX = 0.0;  // active position sensor's offsets, metres
        double offsetY = 0.0;
        bool standard = true;  // kind -2, else the origo record -1
    };

    // The record, or an empty text when the "#SPO" is too short to read.
    static std::string build(const char* spo, std::size_t len, const tagSource& source);

    // The record's kind field, or 0 when the record is too short.
    static int16_t kind(const char* record, std::size_t len);
};
