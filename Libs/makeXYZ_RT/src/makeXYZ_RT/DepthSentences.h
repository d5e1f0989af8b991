#pragma once
// The texts of the depth products: the suite's "$VLORV,31" summary of a ping and the NMEA 0183
// DPT and DBS depth sentences of a fan.

#include "makeXYZ_RT/FanRecord.h"

#include <cstdint>
#include <string>

namespace depthsentences
{

// XOR of the characters up to the first '*' or the end, 0..255.
int nmeaChecksum(const std::string& text);

// "$VLORV,31,..." of one fan or of a pair (fan 0 first), ending "*hh\n\r" with the checksum in
// two lower-case hex digits. `fans` holds 1 or 2 fans with their records.
std::string buildVLORV31Sentence(std::uint16_t model, std::uint8_t serial, const tagFanView* fans, int count);

// "$ttDPT,<depth below transducer>,<transducer depth>,12000.0*HH\r\n".
std::string buildDptSentence(const std::string& talker, const tagFanView& fan);
// "$ttDBS,<feet>,f,<metres>,M,<fathoms>,F*HH\r\n", the depth below the waterline.
std::string buildDbsSentence(const std::string& talker, const tagFanView& fan);

} // namespace depthsentences
