#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The pieces of line preparation that need no controller: reading the suite's
// prepare command, naming the next file, and the time the sounder gets to
// answer the parameter request.
class CLinePreparation
{
public:
    // The line number a default (9999) file is prepared under.
    static constexpr uint16_t DEFAULT_LINE = 9999;
    // Floor of the response time-out, milliseconds.
    static constexpr uint32_t MIN_RESPONSE_TIMEOUT_MS = 4500;

    struct tagPrepareCommand
    {
        bool hasName = false; // false: the text names no file
        bool lineInRange = true; // false: the line number is negative or above 65535 (line is then 0)
        uint16_t line = 0;
        std::string name;
    };

    // "$VLORV,<n>,<line>,<name>\n\r": the fields are split at runs of ',', the
    // line number read with atoi, and the name runs from after the comma that
    // ends the line number up to the first LF or CR.
    static tagPrepareCommand parseCommand(const char* text, std::size_t len);

    // The name with "_frag" appended while the water column is not logged on its
    // own, unless the name ends in "_frag" already.
    static std::string withFrag(const std::string& name, bool waterColumnSeparate);

    // Every "_TOKYEAR_", "_TOKMONTH_", "_TOKDAY_", "_TOKHOUR_", "_TOKMIN_" and
    // "_TOKSEC_" replaced by that part of the UTC time utcSeconds.
    static std::string replaceTokens(const std::string& name, int64_t utcSeconds);

    // Milliseconds the sounder gets to answer, from its model's maximum depth.
    static uint32_t responseTimeoutMs(unsigned modelCode);
};
