#pragma once

#include "util/VlallTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads the installation text of the sounder's "#IIP" datagram: the position
// sensor's lever-arm offsets, and the operator warnings about the active
// position sensors' vertical offsets and the water-line offset.
//
// The text runs from offset 26 to the trailing size field, cut to the bytes
// received; a datagram too short for it has an empty text.
class CInstallationParams
{
public:
    static constexpr std::size_t TEXT_OFFSET = 26;
    // The water-line message is repeated at most this often, whatever its value.
    static constexpr int64_t WATERLINE_REPORT_INTERVAL_SEC = 10800;

    static constexpr int MSG_POSITION_Z_POSITIVE = 240;
    static constexpr int MSG_WATERLINE_NEGATIVE = 241;
    static constexpr int MSG_WATERLINE_POSITIVE = 242;
    static constexpr int MSG_WATERLINE_ZERO = 243;

    struct tagOffsets
    {
        int32_t posiNumber = 1;
        double x = 0.0; // metres
        double y = 0.0;
        double z = 0.0;
    };

    struct tagWarning
    {
        int message;
        std::string value; // the message's argument: the value as the text has it
    };

    static std::string_view text(DgmView iip);

    // The offsets of position sensor 1; a missing value reads as 0.
    static tagOffsets readOffsets(DgmView iip);

    // The warnings of one "#IIP" written to a log file, in order. `nowSec` is
    // the current time; the water-line warning is throttled by it.
    std::vector<tagWarning> checkWarnings(DgmView iip, int64_t nowSec);

    // The value of `name` ("U=") in the section `key` ("POSI_1:"): the section
    // is the text after the first ':' past the key's first character up to the
    // next ','; the value runs from the '=' after the name to the next ';' or
    // the section's end. False when the key, the ':', the ',' or the name is missing.
    static bool sectionValue(std::string_view text, std::string_view key, std::string_view name,
                             std::string& value);

private:
    bool m_bWaterlineReported = false;
    int64_t m_lastWaterlineReport = 0;
};
