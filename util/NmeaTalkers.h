#pragma once
// The NMEA talker of the depth sentences by sounder model: this program's own table over the
// model codes of SounderModels.h. Models without a row use DEFAULT_TALKER.

#include <string>

namespace sounder
{

inline constexpr const char* DEFAULT_TALKER = "VL";

// The two-letter talker of a model.
const char* nmeaTalkerForModel(unsigned modelCode);

// The talker: `tokenValue` when it holds exactly two characters, else the model's.
std::string nmeaTalker(const std::string& tokenValue, unsigned modelCode);

} // namespace sounder
