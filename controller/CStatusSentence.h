#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The NMEA-style status sentence announced to the datagram subscribers when a
// line or default file begins, and when pinging stops or the program ends.
class CStatusSentence
{
public:
    static constexpr const char* TAG_LINE_START = "R12";
    static constexpr const char* TAG_DEFAULT_START = "R10";
    static constexpr const char* TAG_STOPPED = "R00";
    // The subscription type is the talker, the "R" and its two digits.
    static constexpr std::size_t TYPE_LEN = 6;

    // modelCode is the code as reported (after the family substitution).
    static std::string build(const std::string& tag, unsigned modelCode, const std::string& surveyName,
                             unsigned line, unsigned serial);

    // XOR of every character after the leading '$' up to (not including) the last '*'.
    static uint8_t checksum(const std::string& body);
};
