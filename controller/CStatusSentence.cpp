#include "controller/CStatusSentence.h"

#include <cstdio>

std::string CStatusSentence::build(const std::string& tag, unsigned modelCode, const std::string& surveyName,
                                   unsigned line, unsigned serial)
{
    char number[16];
    std::snprintf(number, sizeof(number), "%04u", line);
    std::string text = "$VL" + tag + ",VXX=" + std::to_string(modelCode) + ",ROP=,SID=" + surveyName +
                       ",PLN=" + number + ",PLL=,COM=Serial number: " + std::to_string(serial) + "*";
    char sum[4];
    std::snprintf(sum, sizeof(sum), "%02X", checksum(text));
    text += sum;
    text += "\\\n\r";
    return text;
}

uint8_t CStatusSentence::checksum(const std::string& body)
{
    // The closing '*' is the last one: a survey name may hold a '*' of its own.
    const std::size_t star = body.rfind('*');
    const std::size_t end = star == std::string::npos ? body.size() : star;
    uint8_t sum = 0;
    for (std::size_t i = 1; i < end; ++i)
        sum ^= static_cast<uint8_t>(body[i]);
    return sum;
}
