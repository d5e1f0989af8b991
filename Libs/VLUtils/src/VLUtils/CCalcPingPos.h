#pragma once
// The ping-position interpolator: gives "#MRZ" pings without a position one interpolated
// linearly in time between the nearest older and newer "#SPO" fix, and hands every ping it took
// back exactly once through processFinished: positioned (ping-info byte 120 = 2), unchanged
// (no older fix, fixes too far apart, a position already there), or marked as waited too long
// (byte 121 = 3, by the 10 s check).
//
// Threads: the object lives on the main thread, where its runs (doInterpol2), checks and every
// emission of processFinished happen. putInBuffer is called on the dispatcher thread; its run
// request (`start`) is then queued to the main thread. m_bufferLock guards both buffers and the
// last trigger time; m_timeLock guards m_uLastPingTime (taken after m_bufferLock, never before).
// processFinished is emitted with m_bufferLock held, so that a take on another thread either
// gets a ping or comes after it was handed back; a receiver must therefore not call back into
// the interpolator.
//
//   CCalcPingPos* interpolator = calcPingPosInstance();   // first call on the main thread
//   connect(interpolator, &CCalcPingPos::processFinished, owner, &Owner::takePing);
//   if (!interpolator->putInBuffer(data, len)) ...       // not taken: the caller goes on with it

#include <QMutex>
#include <QObject>
#include <QString>

#include <log4cplus/logger.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QTimer;

class CCalcPingPos : public QObject
{
    Q_OBJECT

public:
    // Milliseconds of the wall clock; tests replace it.
    using WallClock = std::function<int64_t()>;

    static constexpr uint64_t kMaxFixGapNs = 10000000000ULL;
    static constexpr uint64_t kDefaultDepthBufferThresholdNs = 3000000000ULL;
    static constexpr int kCheckIntervalMs = 10000;
    static constexpr int kDebugIntervalMs = 5000;
    static constexpr int64_t kTriggerIntervalMs = 1000;
    // Ping-info bytes of the position.
    static constexpr std::size_t kPositionInfo = 120;
    static constexpr std::size_t kPositionStatus = 121;
    static constexpr std::size_t kLatitude = 124;
    static constexpr std::size_t kLongitude = 132;
    static constexpr uint8_t kInterpolated = 2;
    static constexpr uint8_t kWaitedTooLong = 3;
    // A ping larger than this is never taken.
    static constexpr uint32_t kMaxPingSize = 800000;

    explicit CCalcPingPos(WallClock clock = {});
    ~CCalcPingPos() override;

    // Takes a copy of an "#MRZ" (its ping info holding the position fields) or of a valid
    // "#SPO"; the caller keeps its array. True when the copy was buffered. A ping that was not
    // taken (short, time 0, already waiting under its key, too large) stays the caller's to log.
    bool putInBuffer(const char* data, int length);

    // 0 with lat and lon interpolated for the ping's time between the two fixes, else -1.
    int calcPingPos(const std::string* ping, const std::string* fromPos, const std::string* toPos,
                    double* lat, double* lon, double* heading);

    // Hands back, marked, every ping whose time lies more than the threshold from currentTime.
    int freeDepthBuff(uint64_t currentTime);
    // Removes every fix more than 10 s from `time`; the number removed.
    int purgePositionBuffer(uint64_t time);

    uint64_t depthBufferThreshold() const { return m_uDepthBufferThreshold; }
    uint64_t lastPingTime();
    std::size_t pingCount();
    std::size_t fixCount();

    // Arrays for the receiver: each a datagram of the given size.
    using HandBacks = std::vector<std::pair<std::unique_ptr<char[]>, int>>;

    // At the end of a line: a run for the pings whose fixes are here, then every ping still
    // waiting, marked as waited too long, so that none is left behind for the next line. The
    // caller takes the pings over; nothing is emitted.
    HandBacks takeWaitingPings();

    // The threshold of IPOLDPTLIM (whole seconds); the default when unset or unreadable.
    static uint64_t thresholdFromEnvironment(const char* value);

    // Where a test may hold a thread: a run about to hand back a ping it took out of the buffer,
    // and a take that finds the buffer lock held. Unset in the program; set before any run.
    enum class ETestPoint
    {
        HandingBack,
        TakeWaits,
    };
    void setTestHook(std::function<void(ETestPoint)> hook) { m_testHook = std::move(hook); }

signals:
    // One ping handed back: a new array of its dgmSize bytes, owned by the receiver.
    void processFinished(char* data, int length);
    void processError(QString errmess, char* data, int length);
    void start();

public slots:
    void checkBuffers(qulonglong currtime);
    void doInterpol2();
    void doInterpol();

private:
    using PingKey = std::pair<int, int>; // pingCnt, rxFanIndex

    void checkTick();
    void testPoint(ETestPoint point) const
    {
        if (m_testHook)
            m_testHook(point);
    }
    // Takes one ping a run or a check is done with; called under m_bufferLock.
    using HandBackSink = std::function<void(const std::string& ping)>;
    // The ping's bytes as a new array for the receiver.
    static HandBacks::value_type copyForReceiver(const std::string& ping);
    // Hands one ping to the receiver of processFinished, under m_bufferLock.
    void emitHandBack(const std::string& ping);
    // The sink that hands each ping to emitHandBack.
    HandBackSink handBackSink();
    bool takePing(std::string&& copy);
    bool takeFix(std::string&& copy);
    // Under m_bufferLock.
    void runLocked(const HandBackSink& handBack);
    int purgeLocked(uint64_t time);
    int freeLocked(uint64_t currentTime, const HandBackSink& handBack);

    bool m_bDebugEnabled = false;
    QTimer* m_pDebugTimer = nullptr;
    std::map<uint64_t, std::string> m_positions; // by fix time (ns); guarded by m_bufferLock
    std::map<PingKey, std::string> m_pings;      // guarded by m_bufferLock
    uint64_t m_uDepthBufferThreshold = kDefaultDepthBufferThresholdNs;
    QTimer* m_pCheckTimer = nullptr;
    uint64_t m_uLastPingTime = 0; // guarded by m_timeLock
    QMutex m_timeLock;
    QMutex m_bufferLock;
    int64_t m_iLastTriggerMs = 0; // guarded by m_bufferLock
    WallClock m_clock;
    std::function<void(ETestPoint)> m_testHook;
    log4cplus::Logger m_logger;
};

// The process's interpolator, created on the first call (which makes the calling thread its
// thread). Not locked: the first call comes before any other thread uses it.
CCalcPingPos* calcPingPosInstance();
// Deletes the interpolator; the next calcPingPosInstance() makes a new one.
void deleteCalcPingPosInstance();
