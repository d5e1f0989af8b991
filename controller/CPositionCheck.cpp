#include "controller/CPositionCheck.h"

#include "util/CVlallUtils.h"
#include "util/PositionFunctions.h"
#include "util/SteadyClock.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{

// "#SPO" fields (offsets from the datagram's first byte).
constexpr std::size_t SPO_STATUS = vlall::OFS_SPO_DATA + offsetof(tagSpoData, sensorStatus);
constexpr std::size_t SPO_SENSOR_SEC = vlall::OFS_SPO_DATA + offsetof(tagSpoData, sensorTimeSec);
constexpr std::size_t SPO_SENSOR_NANOSEC = vlall::OFS_SPO_DATA + offsetof(tagSpoData, sensorTimeNanoSec);
constexpr std::size_t SPO_LATITUDE = vlall::OFS_SPO_DATA + offsetof(tagSpoData, latitude_deg);
constexpr std::size_t SPO_LONGITUDE = vlall::OFS_SPO_DATA + offsetof(tagSpoData, longitude_deg);
constexpr std::size_t SPO_SPEED = vlall::OFS_SPO_DATA + offsetof(tagSpoData, speedOverGround_mPerSec);
constexpr std::size_t SPO_COURSE = vlall::OFS_SPO_DATA + offsetof(tagSpoData, courseOverGround_deg);

// "#SKM" fields.
constexpr std::size_t SKM_STATUS = 23;
constexpr std::size_t SKM_DATA_CONTENTS = 30;
constexpr std::size_t SKM_FIRST_HEADING = 80;
constexpr uint8_t SKM_STATUS_VALID = 0x01;
constexpr uint8_t SKM_STATUS_INVALID_DATA = 0x10;
constexpr uint16_t SKM_CONTENTS_HEADING = 0x04;

constexpr uint32_t NANOS_PER_SEC = 1000000000u;
constexpr double LAT_SCALE = 2e7;
constexpr double LON_SCALE = 1e7;

template <class T> T fieldOf(const std::string& dgm, std::size_t offset)
{
    return CVlallUtils::field<T>(DgmView(dgm), offset);
}

template <class T> void putField(std::string& dgm, std::size_t offset, T value)
{
    if (offset + sizeof(T) <= dgm.size())
        vlall::writeLE(&dgm[offset], value);
}

// A time plus a number of milliseconds, with the nanoseconds carried into the seconds.
void addMs(uint32_t& sec, uint32_t& nanoSec, int64_t ms)
{
    const uint64_t nanos = uint64_t(nanoSec) + uint64_t(ms % 1000) * 1000000u;
    sec += static_cast<uint32_t>(ms / 1000 + int64_t(nanos / NANOS_PER_SEC));
    nanoSec = static_cast<uint32_t>(nanos % NANOS_PER_SEC);
}

// The fix as the speed function takes it: local date and time of day of its header time.
tagPosFix speedFix(const std::string& spo)
{
    const std::time_t sec = fieldOf<uint32_t>(spo, vlall::OFS_TIME_SEC);
    std::tm local{};
    localtime_r(&sec, &local);
    tagPosFix fix{};
    fix.date = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    fix.timeMs = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 +
                 static_cast<int32_t>(fieldOf<uint32_t>(spo, vlall::OFS_TIME_NANOSEC) / 1000000u);
    fix.lat = static_cast<int32_t>(fieldOf<double>(spo, SPO_LATITUDE) * LAT_SCALE);
    fix.lon = static_cast<int32_t>(fieldOf<double>(spo, SPO_LONGITUDE) * LON_SCALE);
    return fix;
}

int64_t steadyMs()
{
    return static_cast<int64_t>(steadyNowMs());
}

} // namespace

CPositionCheck::CPositionCheck(Clock clock, Trace trace)
    : m_clock(clock ? std::move(clock) : Clock(steadyMs)), m_trace(std::move(trace))
{
}

bool CPositionCheck::isValidFix(DgmView spo)
{
    return CVlallUtils::limit(spo) >= vlall::OFS_SPO_TEXT &&
           std::memcmp(spo.data + vlall::OFS_TYPE, "#SPO", 4) == 0 &&
           (CVlallUtils::field<uint16_t>(spo, SPO_STATUS) & 0x01) != 0;
}

std::optional<int32_t> CPositionCheck::skmHeading(DgmView skm)
{
    if (CVlallUtils::limit(skm) < SKM_FIRST_HEADING + sizeof(float))
        return std::nullopt;
    const auto status = CVlallUtils::field<uint8_t>(skm, SKM_STATUS);
    const auto contents = CVlallUtils::field<uint16_t>(skm, SKM_DATA_CONTENTS);
    if ((status & SKM_STATUS_VALID) == 0 || (status & SKM_STATUS_INVALID_DATA) != 0 ||
        (contents & SKM_CONTENTS_HEADING) == 0)
        return std::nullopt;
    return static_cast<int32_t>(CVlallUtils::field<float>(skm, SKM_FIRST_HEADING) * 100.0f);
}

void CPositionCheck::noteRealFix(DgmView spo)
{
    m_lastFixMs = now();
    m_course = CVlallUtils::field<float>(spo, SPO_COURSE);
}

std::optional<std::string> CPositionCheck::check(DgmView spo, bool predictionMode)
{
    m_lastCheckMs = now();
    std::string result;
    bool jump = false;
    if (m_settings.jumpCheckOn && !predictionMode && m_fixes.size() == 2)
    {
        std::vector<char> out(spo.len);
        const bool noSubstitute = m_fixes[0].jump || m_fixes[1].jump;
        const EPositionJump found =
            checkPositionJump(DgmView(m_fixes[0].datagram), DgmView(m_fixes[1].datagram), spo, out.data(),
                              out.size(), m_settings.jumpLimit, noSubstitute, ELLIPSOID_WGS84);
        if (found == POSJUMP_PREDICTED)
        {
            const std::size_t len = CVlallUtils::limit(DgmView(out.data(), out.size()));
            result.assign(out.data(), len);
            jump = true;
        }
    }
    if (!jump)
        result.assign(spo.data, spo.len);

    m_predictedSec = fieldOf<uint32_t>(result, vlall::OFS_TIME_SEC);
    m_predictedNanoSec = fieldOf<uint32_t>(result, vlall::OFS_TIME_NANOSEC);
    trace(jump ? "\n\tPos jmp. latest time %u, %u" : "\n\tOrig. latest time %u, %u", m_predictedSec,
          m_predictedNanoSec);

    if (m_fixes.size() == 2)
        m_fixes.pop_front();
    if (!predictionMode)
    {
        trace("\n\tOrig datagram Speed: %u",
              static_cast<unsigned>(CVlallUtils::field<float>(spo, SPO_SPEED)));
        if (!jump)
        {
            m_olderAccepted = std::move(m_newerAccepted);
            m_newerAccepted = result;
        }
    }
    m_fixes.push_back({result, predictionMode, jump});
    if (jump)
        return result;
    return std::nullopt;
}

bool CPositionCheck::mayPredict() const
{
    if (m_fixes.size() != 2 || m_fixes[0].datagram.empty() || m_fixes[1].datagram.empty())
        return false;
    const std::string& newest = m_fixes[1].datagram;
    if (fieldOf<uint32_t>(newest, vlall::OFS_TIME_SEC) != m_predictedSec ||
        fieldOf<uint32_t>(newest, vlall::OFS_TIME_NANOSEC) != m_predictedNanoSec)
        return false;
    if ((now() - m_lastFixMs) / 1000 >= m_settings.maxPredictionSec)
        return false;
    return !m_fixes[0].jump && !m_fixes[1].jump && !m_olderAccepted.empty() && !m_newerAccepted.empty();
}

std::optional<std::string> CPositionCheck::predict()
{
    if (!mayPredict())
        return std::nullopt;
    const tagPosFix newer = speedFix(m_newerAccepted);
    const tagPosFix older = speedFix(m_olderAccepted);
    const int speed = posSpeed(newer, older); // cm/s
    if (speed == 0 && (newer.lat != older.lat || newer.lon != older.lon))
        return std::nullopt;

    const int64_t dt = now() - m_lastCheckMs;
    const uint32_t product = static_cast<uint32_t>(dt) * static_cast<uint32_t>(speed);
    const double metres = product / 1000.0 / 100.0;

    std::string predicted = m_fixes[1].datagram;
    const auto lat = static_cast<int>(fieldOf<double>(predicted, SPO_LATITUDE) * LAT_SCALE);
    const auto lon = static_cast<int>(fieldOf<double>(predicted, SPO_LONGITUDE) * LON_SCALE);
    int newLat = lat;
    int newLon = lon;
    predictPosition(lat, lon, metres, m_course, &newLat, &newLon);

    uint32_t sec = fieldOf<uint32_t>(predicted, vlall::OFS_TIME_SEC);
    uint32_t nanoSec = fieldOf<uint32_t>(predicted, vlall::OFS_TIME_NANOSEC);
    addMs(sec, nanoSec, dt);
    uint32_t sensorSec = fieldOf<uint32_t>(predicted, SPO_SENSOR_SEC);
    uint32_t sensorNanoSec = fieldOf<uint32_t>(predicted, SPO_SENSOR_NANOSEC);
    addMs(sensorSec, sensorNanoSec, dt);

    putField(predicted, vlall::OFS_TIME_SEC, sec);
    putField(predicted, vlall::OFS_TIME_NANOSEC, nanoSec);
    putField(predicted, SPO_LATITUDE, newLat / LAT_SCALE);
    putField(predicted, SPO_LONGITUDE, newLon / LON_SCALE);
    putField(predicted, SPO_SPEED, static_cast<float>(speed / 100.0));
    putField(predicted, SPO_COURSE, m_course);
    putField(predicted, SPO_SENSOR_SEC, sensorSec);
    putField(predicted, SPO_SENSOR_NANOSEC, sensorNanoSec);
    return predicted;
}

int64_t CPositionCheck::now() const
{
    return m_clock();
}

void CPositionCheck::trace(const char* format, ...) const
{
    if (!m_trace)
        return;
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_trace(text);
}
