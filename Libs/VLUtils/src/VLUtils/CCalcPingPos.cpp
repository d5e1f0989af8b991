#include "VLUtils/CCalcPingPos.h"

#include "util/CVlallUtils.h"
#include "util/VlallTypes.h"

#include <log4cplus/loggingmacros.h>

#include <QDebug>
#include <QMetaMethod>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

CCalcPingPos* g_pInstance = nullptr;

const double kSemiMajorAxis = 6378137.0;
const double kInverseFlattening = 298.257223563;
const double kDegToRad = 0.017453292519943295;
const double kRadToDeg = 57.29577951308232;

// "#SPO" fields read: sensor status (bit 0: a usable fix), latitude and longitude.
const std::size_t kSpoStatus = 24;
const std::size_t kSpoLatitude = 40;
const std::size_t kSpoLongitude = 48;
const std::size_t kSpoEnd = kSpoLongitude + sizeof(double);

uint64_t absDiff(uint64_t a, uint64_t b)
{
    return a > b ? a - b : b - a;
}

uint32_t typeOf(DgmView dgm)
{
    return dgm.has(vlall::OFS_TYPE, 4) ? vlall::readLE<uint32_t>(dgm.data + vlall::OFS_TYPE) : 0;
}

// The header time in nanoseconds; 0 for a header that is not there.
uint64_t timeNs(DgmView dgm)
{
    return uint64_t(CVlallUtils::field<uint32_t>(dgm, vlall::OFS_TIME_SEC)) * 1000000000ULL +
           CVlallUtils::field<uint32_t>(dgm, vlall::OFS_TIME_NANOSEC);
}

// The offset of the ping info when the part, as its own size says and as far as the datagram
// goes, holds every position field; else 0. Writing beyond the part would change the sectors.
std::size_t positionFieldsAt(DgmView mrz)
{
    const std::size_t end = CCalcPingPos::kLongitude + sizeof(double);
    const char* pingInfo = CVlallUtils::instance()->getPingInfo(mrz);
    if (pingInfo == nullptr || CVlallUtils::bytesFrom(mrz, pingInfo) < end)
        return 0;
    const auto offset = static_cast<std::size_t>(pingInfo - mrz.data);
    return CVlallUtils::field<uint16_t>(mrz, offset) >= end ? offset : 0;
}

// Longitude difference a - b taken the short way round, in [-180, 180].
double lonDiff(double a, double b)
{
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0)
        d -= 360.0;
    else if (d < -180.0)
        d += 360.0;
    return d;
}

double normaliseLon(double lon)
{
    double l = std::fmod(lon + 180.0, 360.0);
    if (l < 0.0)
        l += 360.0;
    return l - 180.0;
}

int64_t systemMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

uint64_t CCalcPingPos::thresholdFromEnvironment(const char* value)
{
    if (value == nullptr)
        return kDefaultDepthBufferThresholdNs;
    uint64_t seconds = 0;
    const char* p = value;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (seconds > (std::numeric_limits<uint64_t>::max() / 1000000000ULL - digit) / 10)
            return kDefaultDepthBufferThresholdNs; // beyond 64 bits of nanoseconds
        seconds = seconds * 10 + digit;
    }
    if (p == value)
        return kDefaultDepthBufferThresholdNs;
    return seconds * 1000000000ULL;
}

CCalcPingPos::CCalcPingPos(WallClock clock)
    : m_clock(clock ? std::move(clock) : WallClock(systemMs)),
      m_logger(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("CCalcPingPos")))
{
    LOG4CPLUS_INFO(m_logger, "CCalcPingPos created");
    m_bDebugEnabled = std::getenv("CALC_PINGPOS_DEBUG") != nullptr;
    m_uDepthBufferThreshold = thresholdFromEnvironment(std::getenv("IPOLDPTLIM"));
    LOG4CPLUS_INFO_FMT(m_logger, "DepthBufferThreshold is %llu",
                       static_cast<unsigned long long>(m_uDepthBufferThreshold));
    connect(this, &CCalcPingPos::start, this, &CCalcPingPos::doInterpol2);
    if (m_bDebugEnabled)
    {
        m_pDebugTimer = new QTimer(this);
        connect(m_pDebugTimer, &QTimer::timeout, this, [] { qDebug() << "\nDebugging buffers: "; });
        m_pDebugTimer->start(kDebugIntervalMs);
    }
    m_pCheckTimer = new QTimer(this);
    connect(m_pCheckTimer, &QTimer::timeout, this, &CCalcPingPos::checkTick);
    m_pCheckTimer->start(kCheckIntervalMs);
}

CCalcPingPos::~CCalcPingPos()
{
    if (m_pDebugTimer != nullptr)
        m_pDebugTimer->stop();
    m_pCheckTimer->stop();
}

bool CCalcPingPos::putInBuffer(const char* data, int length)
{
    if (data == nullptr || length <= 0)
        return false;
    std::string copy(data, static_cast<std::size_t>(length));
    const DgmView view(copy);
    const uint32_t type = typeOf(view);
    if (type != vlall::TYPE_MRZ && type != vlall::TYPE_SPO)
        return false;
    if (timeNs(view) == 0)
    {
        LOG4CPLUS_WARN(m_logger, "iCurrentTime time is 0");
        return false;
    }
    return type == vlall::TYPE_MRZ ? takePing(std::move(copy)) : takeFix(std::move(copy));
}

bool CCalcPingPos::takePing(std::string&& copy)
{
    const DgmView view(copy);
    if (positionFieldsAt(view) == 0)
        return false;
    if (CVlallUtils::field<uint32_t>(view, 0) > kMaxPingSize)
    {
        LOG4CPLUS_WARN(m_logger, "Message is too large");
        return false;
    }
    const PingKey key(CVlallUtils::pingCnt(view), CVlallUtils::rxFanIndex(view));
    QMutexLocker lock(&m_bufferLock);
    return m_pings.emplace(key, std::move(copy)).second;
}

bool CCalcPingPos::takeFix(std::string&& copy)
{
    const DgmView view(copy);
    if (CVlallUtils::limit(view) < kSpoEnd || (CVlallUtils::field<uint8_t>(view, kSpoStatus) & 1) == 0)
        return false;
    bool trigger = false;
    bool taken = false;
    {
        QMutexLocker lock(&m_bufferLock);
        taken = m_positions.emplace(timeNs(view), std::move(copy)).second;
        const int64_t now = m_clock();
        if (!m_pings.empty() && now - m_iLastTriggerMs >= kTriggerIntervalMs)
        {
            trigger = true;
            m_iLastTriggerMs = now;
        }
    }
    // Outside the lock: on the interpolator's own thread the run follows at once.
    if (trigger)
        emit start();
    return taken;
}

void CCalcPingPos::doInterpol() {}

void CCalcPingPos::doInterpol2()
{
    QMutexLocker lock(&m_bufferLock);
    runLocked(handBackSink());
}

CCalcPingPos::HandBacks CCalcPingPos::takeWaitingPings()
{
    HandBacks out;
    const HandBackSink keep = [&out](const std::string& ping) { out.push_back(copyForReceiver(ping)); };
    std::unique_lock<QMutex> lock(m_bufferLock, std::try_to_lock);
    if (!lock.owns_lock())
    {
        testPoint(ETestPoint::TakeWaits);
        lock.lock();
    }
    runLocked(keep);
    for (auto& entry : m_pings)
    {
        std::string& ping = entry.second;
        ping[positionFieldsAt(DgmView(ping)) + kPositionStatus] = static_cast<char>(kWaitedTooLong);
        keep(ping);
    }
    m_pings.clear();
    return out;
}

void CCalcPingPos::runLocked(const HandBackSink& handBack)
{
    if (m_positions.size() < 2 || m_pings.empty())
        return;
    std::vector<PingKey> handed;
    try
    {
        for (auto& [key, ping] : m_pings)
        {
            const uint64_t q = timeNs(DgmView(ping));
            auto older = m_positions.lower_bound(q);
            const auto newer = m_positions.upper_bound(q);
            if (older == m_positions.begin())
            {
                LOG4CPLUS_WARN(m_logger, QString("Could not find older pos for %1. Storing unprocessed")
                                             .arg(key.first)
                                             .toStdString());
                handBack(ping);
                handed.push_back(key);
                break;
            }
            --older;
            if (newer == m_positions.end())
            {
                LOG4CPLUS_DEBUG(m_logger,
                                QString("Could not find newer pos for %1").arg(key.first).toStdString());
                continue;
            }
            const std::size_t info = positionFieldsAt(DgmView(ping));
            bool failed = false;
            if (static_cast<uint8_t>(ping[info + kPositionInfo]) == 0)
            {
                double lat = 0;
                double lon = 0;
                double heading = 0;
                failed = calcPingPos(&ping, &older->second, &newer->second, &lat, &lon, &heading) != 0;
                if (!failed)
                {
                    vlall::writeLE(&ping[info + kLatitude], lat);
                    vlall::writeLE(&ping[info + kLongitude], lon);
                    ping[info + kPositionInfo] = static_cast<char>(kInterpolated);
                }
                else
                {
                    LOG4CPLUS_WARN(m_logger, QString("WARNING - ccalcPingPos failed %1/%2")
                                                 .arg(key.first)
                                                 .arg(key.second)
                                                 .toStdString());
                }
            }
            handBack(ping);
            handed.push_back(key);
            {
                QMutexLocker time(&m_timeLock);
                m_uLastPingTime = q;
            }
            if (failed)
                break;
        }
    }
    catch (const std::exception& e)
    {
        qCritical().noquote().nospace() << "::doInterpol - Standard exception: " << e.what();
    }
    catch (...)
    {
        qCritical() << "::doInterpol - Unknown exception";
    }
    for (const PingKey& key : handed)
        m_pings.erase(key);
}

int CCalcPingPos::calcPingPos(const std::string* ping, const std::string* fromPos, const std::string* toPos,
                              double* lat, double* lon, double* heading)
{
    if (ping == nullptr || fromPos == nullptr || toPos == nullptr || lat == nullptr || lon == nullptr ||
        heading == nullptr)
    {
        LOG4CPLUS_WARN(m_logger, "Bad input.");
        return -1;
    }
    const DgmView from(*fromPos);
    const DgmView to(*toPos);
    const uint64_t tf = timeNs(from);
    const uint64_t tt = timeNs(to);
    const uint64_t tp = timeNs(DgmView(*ping));
    if (tf == 0 || tt == 0 || tp == 0)
    {
        LOG4CPLUS_WARN(m_logger, "Invalid time");
        return -1;
    }
    if (tt < tf)
    {
        LOG4CPLUS_WARN(m_logger, "formPosTime > toPosTime");
        return -1;
    }
    if (typeOf(from) != vlall::TYPE_SPO || typeOf(to) != vlall::TYPE_SPO ||
        CVlallUtils::limit(from) < kSpoEnd || CVlallUtils::limit(to) < kSpoEnd)
    {
        LOG4CPLUS_WARN(m_logger, "Invalid pos-datagram");
        return -1;
    }
    if (tt - tf > kMaxFixGapNs)
        return -1;
    const double fromLat = CVlallUtils::field<double>(from, kSpoLatitude);
    const double fromLon = CVlallUtils::field<double>(from, kSpoLongitude);
    const double toLat = CVlallUtils::field<double>(to, kSpoLatitude);
    const double toLon = CVlallUtils::field<double>(to, kSpoLongitude);
    // Either fix: a NaN or an infinity would spread into the ping's position, and a latitude
    // beyond a pole is no place. A longitude beyond +-180 is taken normalised.
    if (std::isnan(fromLat) || std::isnan(fromLon) || std::isnan(toLat) || std::isnan(toLon))
    {
        LOG4CPLUS_WARN(m_logger, "Pos-datagram is NaN");
        return -1;
    }
    if (!std::isfinite(fromLon) || !std::isfinite(toLon) || !(std::fabs(fromLat) <= 90.0) ||
        !(std::fabs(toLat) <= 90.0))
    {
        LOG4CPLUS_WARN(m_logger, "Pos-datagram is out of range");
        return -1;
    }

    const double f = 1.0 / kInverseFlattening;
    const double e2 = (2.0 - f) * f;
    const double phi = fromLat * kDegToRad;
    const double w = 1.0 - e2 * std::sin(phi) * std::sin(phi);
    const double cmPerDegLat = (1.0 - e2) * kSemiMajorAxis / (std::pow(w, 1.5) * kRadToDeg * 0.01);
    const double cmPerDegLon = std::cos(phi) * kSemiMajorAxis / (std::sqrt(w) * kRadToDeg * 0.01);
    const double dN = cmPerDegLat * (toLat - fromLat);
    const double dE = cmPerDegLon * lonDiff(toLon, fromLon);
    double h = 450.0 - std::atan2(dN, dE) * kRadToDeg;
    if (h < 0.0)
        h += 360.0;
    if (h > 360.0)
        h -= 360.0;
    *heading = h;

    const uint64_t dF = absDiff(tp, tf);
    const uint64_t dT = absDiff(tp, tt);
    if (dF > kMaxFixGapNs || dT > kMaxFixGapNs)
        return -1;
    const double k = dF + dT == 0 ? 1.0 : double(dT) / double(dF + dT);
    *lat = (fromLat - toLat) * k + toLat;
    *lon = normaliseLon(lonDiff(fromLon, toLon) * k + toLon);
    return 0;
}

void CCalcPingPos::checkTick()
{
    checkBuffers(lastPingTime());
}

void CCalcPingPos::checkBuffers(qulonglong currtime)
{
    QMutexLocker lock(&m_bufferLock);
    try
    {
        purgeLocked(currtime);
        freeLocked(currtime, handBackSink());
    }
    catch (const std::exception& e)
    {
        qCritical().noquote().nospace() << "CCalcPingPos::checkBuffers(): Standard exception: " << e.what();
    }
    catch (...)
    {
        qCritical() << "CCalcPingPos::checkBuffers(): Unknown exception";
    }
}

int CCalcPingPos::purgePositionBuffer(uint64_t time)
{
    QMutexLocker lock(&m_bufferLock);
    return purgeLocked(time);
}

int CCalcPingPos::freeDepthBuff(uint64_t currentTime)
{
    QMutexLocker lock(&m_bufferLock);
    return freeLocked(currentTime, handBackSink());
}

int CCalcPingPos::purgeLocked(uint64_t time)
{
    int removed = 0;
    for (auto it = m_positions.begin(); it != m_positions.end();)
    {
        if (absDiff(it->first, time) > kMaxFixGapNs)
        {
            it = m_positions.erase(it);
            ++removed;
        }
        else
        {
            ++it;
        }
    }
    return removed;
}

int CCalcPingPos::freeLocked(uint64_t currentTime, const HandBackSink& handBack)
{
    int freed = 0;
    for (auto it = m_pings.begin(); it != m_pings.end();)
    {
        std::string& ping = it->second;
        if (absDiff(timeNs(DgmView(ping)), currentTime) <= m_uDepthBufferThreshold)
        {
            ++it;
            continue;
        }
        ping[positionFieldsAt(DgmView(ping)) + kPositionStatus] = static_cast<char>(kWaitedTooLong);
        LOG4CPLUS_INFO(m_logger, QString("Store unprocessed depth %1/%2")
                                     .arg(it->first.first)
                                     .arg(it->first.second)
                                     .toStdString());
        handBack(ping);
        it = m_pings.erase(it);
        ++freed;
    }
    return freed;
}

CCalcPingPos::HandBacks::value_type CCalcPingPos::copyForReceiver(const std::string& ping)
{
    // The datagram as its size field gives it, never more than was received.
    const std::size_t size =
        std::min<std::size_t>(CVlallUtils::field<uint32_t>(DgmView(ping), 0), ping.size());
    auto bytes = std::make_unique<char[]>(size);
    ping.copy(bytes.get(), size);
    return {std::move(bytes), static_cast<int>(size)};
}

CCalcPingPos::HandBackSink CCalcPingPos::handBackSink()
{
    return [this](const std::string& ping) { emitHandBack(ping); };
}

void CCalcPingPos::emitHandBack(const std::string& ping)
{
    static const QMetaMethod finished = QMetaMethod::fromSignal(&CCalcPingPos::processFinished);
    testPoint(ETestPoint::HandingBack);
    // Nobody to take the ping over: it would be leaked, not logged.
    if (!isSignalConnected(finished))
    {
        LOG4CPLUS_WARN(m_logger, "No receiver for an interpolated ping; it is dropped");
        return;
    }
    auto [bytes, size] = copyForReceiver(ping);
    emit processFinished(bytes.release(), size);
}

uint64_t CCalcPingPos::lastPingTime()
{
    QMutexLocker lock(&m_timeLock);
    return m_uLastPingTime;
}

std::size_t CCalcPingPos::pingCount()
{
    QMutexLocker lock(&m_bufferLock);
    return m_pings.size();
}

std::size_t CCalcPingPos::fixCount()
{
    QMutexLocker lock(&m_bufferLock);
    return m_positions.size();
}

CCalcPingPos* calcPingPosInstance()
{
    if (g_pInstance == nullptr)
        g_pInstance = new CCalcPingPos();
    return g_pInstance;
}

void deleteCalcPingPosInstance()
{
    delete g_pInstance;
    g_pInstance = nullptr;
}
