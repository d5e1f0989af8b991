#include "controller/CQDatagram.h"

#include "util/VlallTypes.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace
{

const double PI = 3.14159265358979323846;
const double METRES_TO_DEGREES = 9e-6;

template <class T>
T readAt(const char* p, std::size_t offset)
{
    return vlall::readLE<T>(p + offset);
}

constexpr std::size_t spoField(std::size_t fieldOffset)
{
    return vlall::OFS_SPO_DATA + fieldOffset;
}

template <class T>
void writeAt(std::string& out, std::size_t offset, T value)
{
    std::memcpy(&out[offset], &value, sizeof(T));
}

// Truncation to int32; a value that is not finite or does not fit gives 0.
int32_t truncInt32(double v)
{
    if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0)
        return 0;
    return static_cast<int32_t>(v);
}

// The 16-bit fields keep the low bits of the truncated value, as the suite's readers expect.
int16_t truncInt16(double v)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(truncInt32(v))));
}

// Section 6 of a "GGA" sentence is the fix quality, read as a decimal int (leading blanks and
// a sign allowed); 0 when it is not a number. Only its value modulo 256 matters, as it is
// added to one byte.
int ggaQuality(const char* text, std::size_t len)
{
    const std::string sentence(text, len);
    if (sentence.find("GGA") == std::string::npos)
        return 0;
    std::size_t start = 0;
    for (int section = 0; section < 6; ++section)
    {
        start = sentence.find(',', start);
        if (start == std::string::npos)
            return 0;
        ++start;
    }
    std::size_t i = start;
    while (i < sentence.size() && (sentence[i] == ' ' || sentence[i] == '\t'))
        ++i;
    const bool negative = i < sentence.size() && sentence[i] == '-';
    if (i < sentence.size() && (sentence[i] == '-' || sentence[i] == '+'))
        ++i;
    int value = 0;
    for (; i < sentence.size() && sentence[i] >= '0' && sentence[i] <= '9'; ++i)
        value = (value * 10 + (sentence[i] - '0')) % 256;
    return negative ? -value : value;
}

static_assert(CQDatagram::MIN_SPO_SIZE == vlall::OFS_SPO_TEXT, "the sensor text follows the fixed part");

} // namespace

std::string CQDatagram::build(const char* spo, std::size_t len, const tagSource& source)
{
    if (spo == nullptr || len < MIN_SPO_SIZE)
        return std::string();
    const std::string vesselId = source.vesselId.substr(0, MAX_VESSEL_ID);
    const std::size_t n = vesselId.size();
    std::string out(FIXED_SIZE + n, '\0');

    const uint32_t timeSec = readAt<uint32_t>(spo, vlall::OFS_TIME_SEC);
    const uint32_t timeNanoSec = readAt<uint32_t>(spo, vlall::OFS_TIME_NANOSEC);
    const double lat = readAt<double>(spo, spoField(offsetof(tagSpoData, latitude_deg)));
    const double lon = readAt<double>(spo, spoField(offsetof(tagSpoData, longitude_deg)));
    const float speed = readAt<float>(spo, spoField(offsetof(tagSpoData, speedOverGround_mPerSec)));
    const float course = readAt<float>(spo, spoField(offsetof(tagSpoData, courseOverGround_deg)));

    const std::time_t t = timeSec;
    std::tm utc{};
    gmtime_r(&t, &utc);
    const int32_t date = (utc.tm_year + 1900) * 10000 + (utc.tm_mon + 1) * 100 + utc.tm_mday;
    const int32_t msOfDay =
        ((utc.tm_hour * 60 + utc.tm_min) * 60 + utc.tm_sec) * 1000 + static_cast<int32_t>(timeNanoSec / 1000000);

    // The angle is the course over ground divided by 100, as the suite's readers apply it.
    const double a = course / 100.0 * PI / 180.0;
    const double dLat = -(std::cos(a) * source.offsetX - std::sin(a) * source.offsetY) * METRES_TO_DEGREES;
    const double cosLat = std::cos(lat * PI / 180.0);
    const double dLon =
        cosLat == 0.0 ? 0.0
                      : -(std::cos(a) * source.offsetY + std::sin(a) * source.offsetX) * METRES_TO_DEGREES / cosLat;

    std::size_t textLen = 0;
    const std::size_t textMax = len - MIN_SPO_SIZE;
    while (textLen < textMax && spo[MIN_SPO_SIZE + textLen] != '\0')
        ++textLen;

    out[0] = 0x02;
    out[1] = 0x51;
    writeAt<uint16_t>(out, 2, readAt<uint16_t>(spo, vlall::OFS_ECHO_SOUNDER_ID));
    writeAt<int32_t>(out, 4, date);
    writeAt<int32_t>(out, 8, msOfDay);
    writeAt<uint16_t>(out, 12, 0);
    writeAt<uint16_t>(out, 14, source.serialNumber);
    writeAt<int32_t>(out, 16, truncInt32((lat + dLat) * 2e7));
    writeAt<int32_t>(out, 20, truncInt32((lon + dLon) * 1e7));
    writeAt<int16_t>(out, KIND_OFFSET, source.standard ? KIND_STANDARD : KIND_ORIGO);
    writeAt<int16_t>(out, 26, truncInt16(speed * 100.0));
    writeAt<int16_t>(out, 28, truncInt16(course * 100.0));
    writeAt<uint16_t>(out, 30, source.heading);
    out[32] = static_cast<char>(static_cast<uint8_t>(128 + ggaQuality(spo + MIN_SPO_SIZE, textLen)));
    out[33] = static_cast<char>(static_cast<uint8_t>(n));
    vesselId.copy(&out[34], n);
    out[34 + n] = 0x00;
    out[35 + n] = 0x03;
    // Bytes 36 + n to 38 + n stay 0.
    return out;
}

int16_t CQDatagram::kind(const char* record, std::size_t len)
{
    if (record == nullptr || len < KIND_OFFSET + sizeof(int16_t))
        return 0;
    return readAt<int16_t>(record, KIND_OFFSET);
}
