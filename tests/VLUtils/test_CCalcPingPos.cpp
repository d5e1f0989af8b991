// The ping-position interpolator with synthetic datagrams under a Qt event loop: runs started by
// fixes put in from another thread (as the dispatcher does), hand-backs, the check, the refusals.
#include "VLUtils/CCalcPingPos.h"

#include "tests/support/DatagramBuilder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtMessageCapture.h"
#include "util/VlallTypes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

// Offsets in a built "#MRZ": the ping info starts at 36.
const std::size_t POSITION_INFO = 156;
const std::size_t POSITION_STATUS = 157;
const std::size_t LATITUDE = 160;
const std::size_t LONGITUDE = 168;

const uint32_t T0 = 1700000000; // seconds of the first fix

std::string spo(uint32_t sec, uint32_t nanosec, double lat, double lon, uint16_t status = 1)
{
    qrxtest::SpoSpec spec;
    spec.header.timeSec = sec;
    spec.header.timeNanoSec = nanosec;
    spec.latitude_deg = lat;
    spec.longitude_deg = lon;
    spec.sensorStatus = status;
    return qrxtest::makeSpo(spec);
}

std::string mrz(uint16_t pingCnt, uint32_t sec, uint32_t nanosec, uint8_t positionInfo = 0)
{
    qrxtest::MrzSpec spec;
    spec.header.timeSec = sec;
    spec.header.timeNanoSec = nanosec;
    spec.pingCnt = pingCnt;
    spec.positionInfo = positionInfo;
    spec.latitude = 1.5;
    spec.longitude = 2.5;
    spec.numSoundings = 3;
    return qrxtest::makeMrz(spec);
}

double f64(const std::string& dgm, std::size_t offset)
{
    return vlall::readLE<double>(dgm.data() + offset);
}

// The bytes of `dgm` other than the ping position's.
std::string withoutPosition(std::string dgm)
{
    for (std::size_t i = POSITION_INFO; i < LONGITUDE + 8; ++i)
        dgm[i] = 0;
    return dgm;
}

// The one Qt application of the process: the interpolator's timers and queued runs need it.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "test_CCalcPingPos";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

class CalcPingPosTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureApplication();
        m_interpolator = std::make_unique<CCalcPingPos>([this] { return m_nowMs; });
        QObject::connect(m_interpolator.get(), &CCalcPingPos::processFinished,
                         [this](char* data, int len)
                         {
                             std::unique_ptr<char[]> owned(data);
                             m_back.emplace_back(data, static_cast<std::size_t>(len));
                         });
    }

    // As the dispatcher thread does: the run it starts is queued to this (the main) thread.
    bool put(const std::string& dgm)
    {
        bool taken = false;
        std::thread dispatcher([&] { taken = m_interpolator->putInBuffer(dgm.data(), int(dgm.size())); });
        dispatcher.join();
        return taken;
    }

    // Runs the event loop until `count` pings have come back, or for a short while when none should.
    bool handedBack(std::size_t count, std::chrono::milliseconds deadline = 5s)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (m_back.size() < count && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
        return m_back.size() == count;
    }

    int64_t m_nowMs = 1000000;
    std::unique_ptr<CCalcPingPos> m_interpolator;
    std::vector<std::string> m_back;
};

TEST_F(CalcPingPosTest, APingBetweenTwoFixesGetsThePositionWeightedByTime)
{
    const std::string ping = mrz(7, T0, 250000000); // a quarter of the way: k = 0.75
    ASSERT_TRUE(put(spo(T0, 0, 60.0, 5.0)));
    ASSERT_TRUE(put(ping));
    EXPECT_TRUE(handedBack(0, 50ms)) << "one fix starts no run";
    ASSERT_TRUE(put(spo(T0 + 1, 0, 61.0, 6.0)));
    ASSERT_TRUE(handedBack(1));

    const std::string& back = m_back[0];
    ASSERT_EQ(back.size(), ping.size());
    EXPECT_EQ(static_cast<uint8_t>(back[POSITION_INFO]), 2);
    EXPECT_EQ(static_cast<uint8_t>(back[POSITION_STATUS]), 0);
    EXPECT_NEAR(f64(back, LATITUDE), 60.25, 1e-9);
    EXPECT_NEAR(f64(back, LONGITUDE), 5.25, 1e-9);
    EXPECT_EQ(withoutPosition(back), withoutPosition(ping)) << "nothing else of the ping changes";
    EXPECT_EQ(m_interpolator->pingCount(), 0u);
    EXPECT_EQ(m_interpolator->lastPingTime(), uint64_t(T0) * 1000000000ULL + 250000000ULL);
}

TEST_F(CalcPingPosTest, PingsComeBackInCounterOrderAndOneOnAFixTimeUsesTheFixesAroundIt)
{
    ASSERT_TRUE(put(spo(T0, 0, 10.0, 20.0)));
    ASSERT_TRUE(put(spo(T0 + 1, 0, 11.0, 21.0)));
    ASSERT_TRUE(put(mrz(65535, T0 + 1, 500000000)));
    ASSERT_TRUE(put(mrz(0, T0 + 1, 0))); // on the second fix, after the counter wrapped
    ASSERT_TRUE(put(spo(T0 + 2, 0, 12.0, 22.0)));
    ASSERT_TRUE(handedBack(2));
    EXPECT_EQ(vlall::readLE<uint16_t>(m_back[0].data() + vlall::OFS_PING_CNT), 0);
    EXPECT_NEAR(f64(m_back[0], LATITUDE), 11.0, 1e-9);
    EXPECT_EQ(vlall::readLE<uint16_t>(m_back[1].data() + vlall::OFS_PING_CNT), 65535);
    EXPECT_NEAR(f64(m_back[1], LATITUDE), 11.5, 1e-9);
    EXPECT_NEAR(f64(m_back[1], LONGITUDE), 21.5, 1e-9);
}

// The run ends at a ping without an older fix: that ping comes back unchanged, and the pings
// after it in counter order wait for the next run, even one a position could be found for.
TEST_F(CalcPingPosTest, APingOlderThanEveryFixComesBackUnchangedAndEndsTheRun)
{
    LogCapture log("CCalcPingPos");
    const std::string ping = mrz(3, T0, 500000000);
    ASSERT_TRUE(put(spo(T0 + 1, 0, 60.0, 5.0)));
    ASSERT_TRUE(put(ping));
    ASSERT_TRUE(put(mrz(4, T0 + 1, 500000000))); // between the fixes
    ASSERT_TRUE(put(spo(T0 + 2, 0, 61.0, 6.0)));
    ASSERT_TRUE(handedBack(1));
    EXPECT_EQ(m_back[0], ping);
    EXPECT_TRUE(log.contains("Could not find older pos for 3. Storing unprocessed")) << log.all();
    EXPECT_EQ(m_interpolator->lastPingTime(), 0u);
    EXPECT_EQ(m_interpolator->pingCount(), 1u) << "the later ping waits";

    m_nowMs += 1000;
    ASSERT_TRUE(put(spo(T0 + 3, 0, 62.0, 7.0)));
    ASSERT_TRUE(handedBack(2));
    EXPECT_EQ(vlall::readLE<uint16_t>(m_back[1].data() + vlall::OFS_PING_CNT), 4);
    EXPECT_EQ(static_cast<uint8_t>(m_back[1][POSITION_INFO]), 2);
    EXPECT_NEAR(f64(m_back[1], LATITUDE), 60.5, 1e-9);
    EXPECT_EQ(m_interpolator->pingCount(), 0u);
}

TEST_F(CalcPingPosTest, APositionAlreadyThereIsKept)
{
    for (uint8_t positionInfo : {1, 2})
    {
        m_back.clear();
        m_nowMs += 1000;
        const uint32_t sec = T0 + 10 * positionInfo;
        const std::string ping = mrz(positionInfo, sec, 500000000, positionInfo);
        ASSERT_TRUE(put(spo(sec, 0, 60.0, 5.0)));
        ASSERT_TRUE(put(ping));
        ASSERT_TRUE(put(spo(sec + 1, 0, 61.0, 6.0)));
        ASSERT_TRUE(handedBack(1)) << int(positionInfo);
        EXPECT_EQ(m_back[0], ping) << int(positionInfo);
    }
}

TEST_F(CalcPingPosTest, APingThatWaitsPastTheCheckComesBackMarked)
{
    LogCapture log("CCalcPingPos");
    const std::string ping = mrz(9, T0 + 5, 0);
    ASSERT_TRUE(put(spo(T0, 0, 60.0, 5.0)));
    ASSERT_TRUE(put(ping));
    ASSERT_TRUE(put(spo(T0 + 1, 0, 61.0, 6.0)));
    EXPECT_TRUE(handedBack(0, 100ms)) << "no newer fix: the ping waits";
    EXPECT_EQ(m_interpolator->pingCount(), 1u);
    EXPECT_TRUE(log.contains("Could not find newer pos for 9")) << log.all();

    // Within the threshold of the check's time it still waits.
    m_interpolator->checkBuffers(uint64_t(T0 + 3) * 1000000000ULL);
    EXPECT_TRUE(m_back.empty());
    EXPECT_EQ(m_interpolator->fixCount(), 2u);

    // The check's time is the last ping time, 0 before any run handed one back.
    m_interpolator->checkBuffers(m_interpolator->lastPingTime());
    ASSERT_EQ(m_back.size(), 1u);
    std::string expected = ping;
    expected[POSITION_STATUS] = 3;
    EXPECT_EQ(m_back[0], expected);
    EXPECT_EQ(m_interpolator->pingCount(), 0u);
    EXPECT_EQ(m_interpolator->fixCount(), 0u) << "fixes far from the check's time are purged";
    EXPECT_TRUE(log.contains("Store unprocessed depth 9/0")) << log.all();
}

TEST_F(CalcPingPosTest, AcrossTheDateLineTheShortWayRound)
{
    struct Case
    {
        double fromLon;
        double toLon;
        uint32_t pingNs;
        double expected;
    } cases[] = {
        {179.5, -179.5, 250000000, 179.75},
        {179.5, -179.5, 750000000, -179.75},
        {-179.5, 179.5, 250000000, -179.75},
        {540.0, -179.5, 250000000, -179.875}, // a longitude beyond 180 is taken normalised
    };
    uint16_t count = 0;
    for (const Case& c : cases)
    {
        m_back.clear();
        m_nowMs += 1000;
        const uint32_t sec = T0 + 10 * count;
        ASSERT_TRUE(put(spo(sec, 0, 0.0, c.fromLon)));
        ASSERT_TRUE(put(mrz(++count, sec, c.pingNs)));
        ASSERT_TRUE(put(spo(sec + 1, 0, 0.0, c.toLon)));
        ASSERT_TRUE(handedBack(1)) << c.expected;
        EXPECT_NEAR(f64(m_back[0], LONGITUDE), c.expected, 1e-9);
    }
}

TEST_F(CalcPingPosTest, FixesThatCannotBeUsedLeaveThePingUnchanged)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string older = spo(T0, 0, 60.0, 5.0);
    struct Case
    {
        const char* name;
        std::string newer;
        std::string older;
        const char* reason; // the warning that names the fault, if any
    } cases[] = {
        {"NaN latitude in the newer fix", spo(T0 + 1, 0, nan, 6.0), older, "Pos-datagram is NaN"},
        {"NaN longitude in the newer fix", spo(T0 + 1, 0, 61.0, nan), older, "Pos-datagram is NaN"},
        {"fixes 11 s apart", spo(T0 + 11, 0, 61.0, 6.0), older, nullptr},
        {"infinite latitude in the newer fix", spo(T0 + 1, 0, inf, 6.0), older,
         "Pos-datagram is out of range"},
        {"infinite longitude in the older fix", spo(T0 + 1, 0, 61.0, 6.0), spo(T0, 0, 60.0, -inf),
         "Pos-datagram is out of range"},
        {"latitude 95 in the newer fix", spo(T0 + 1, 0, 95.0, 6.0), older, "Pos-datagram is out of range"},
        {"latitude -90.5 in the older fix", spo(T0 + 1, 0, 61.0, 6.0), spo(T0, 0, -90.5, 5.0),
         "Pos-datagram is out of range"},
    };
    uint16_t count = 0;
    for (const Case& c : cases)
    {
        LogCapture log("CCalcPingPos");
        m_interpolator = std::make_unique<CCalcPingPos>([this] { return m_nowMs; });
        QObject::connect(m_interpolator.get(), &CCalcPingPos::processFinished,
                         [this](char* data, int len)
                         {
                             std::unique_ptr<char[]> owned(data);
                             m_back.emplace_back(data, static_cast<std::size_t>(len));
                         });
        m_back.clear();
        const std::string ping = mrz(++count, T0, 500000000);
        ASSERT_TRUE(put(c.older));
        ASSERT_TRUE(put(ping));
        ASSERT_TRUE(put(c.newer));
        ASSERT_TRUE(handedBack(1)) << c.name;
        EXPECT_EQ(m_back[0], ping) << c.name;
        EXPECT_TRUE(log.contains("WARNING - ccalcPingPos failed " + std::to_string(count) + "/0")) << c.name;
        if (c.reason != nullptr)
        {
            EXPECT_EQ(log.count(c.reason), 1) << c.name << "\n" << log.all();
        }
    }
}

TEST_F(CalcPingPosTest, DatagramsWithoutTheFieldsReadAreNotTaken)
{
    LogCapture log("CCalcPingPos");
    qrxtest::MrzSpec shortInfo;
    shortInfo.header.timeSec = T0;
    shortInfo.pingInfoSize = 138; // ends inside the longitude; the sectors follow
    const std::string full = mrz(1, T0, 0);
    std::string truncated = full.substr(0, 36 + 139); // the longitude's last byte missing
    std::string sizeTooSmall = full;
    qrxtest::putU32(sizeTooSmall, 0, 36 + 139);
    const std::string fix = spo(T0, 0, 60.0, 5.0);
    struct Case
    {
        const char* name;
        std::string dgm;
    } cases[] = {
        {"ping info too short", qrxtest::makeMrz(shortInfo)},
        {"ping cut short", truncated},
        {"ping whose size ends inside the position", sizeTooSmall},
        {"ping at time 0", mrz(2, 0, 0)},
        {"fix cut before its longitude", fix.substr(0, 55)},
        {"fix without bit 0", spo(T0, 0, 60.0, 5.0, 2)},
        {"other type", qrxtest::makeGeneric("#SKM", {0, 0, 0, T0, 0})},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(put(c.dgm)) << c.name;
    EXPECT_TRUE(log.contains("iCurrentTime time is 0"));

    ASSERT_TRUE(put(full));
    EXPECT_FALSE(put(full)) << "the ping under that key waits already";
    EXPECT_EQ(m_interpolator->pingCount(), 1u);
    EXPECT_EQ(m_interpolator->fixCount(), 0u);
}

TEST_F(CalcPingPosTest, RunsStartAtMostOnceASecond)
{
    ASSERT_TRUE(put(spo(T0, 0, 60.0, 5.0)));
    ASSERT_TRUE(put(mrz(1, T0, 500000000)));
    ASSERT_TRUE(put(spo(T0 + 1, 0, 61.0, 6.0)));
    ASSERT_TRUE(handedBack(1));

    m_nowMs += 999;
    ASSERT_TRUE(put(mrz(2, T0 + 1, 500000000)));
    ASSERT_TRUE(put(spo(T0 + 2, 0, 62.0, 7.0)));
    EXPECT_TRUE(handedBack(1, 100ms)) << "too soon after the last run";
    m_nowMs += 1;
    ASSERT_TRUE(put(spo(T0 + 3, 0, 63.0, 8.0)));
    ASSERT_TRUE(handedBack(2));
    EXPECT_NEAR(f64(m_back[1], LATITUDE), 61.5, 1e-9);
}

// A take (a line begin or a ping stop on the dispatcher) that comes while a run hands pings back
// waits until they are with the receiver: each ping is either taken or already handed back.
TEST_F(CalcPingPosTest, ATakeDuringAHandBackWaitsUntilThePingIsWithTheReceiver)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> order; // "handed" and "took", as they happened
    bool takerWaits = false;
    bool taken = false;
    CCalcPingPos::HandBacks took;
    std::thread taker;
    QObject::connect(m_interpolator.get(), &CCalcPingPos::processFinished,
                     [&](char*, int)
                     {
                         std::lock_guard<std::mutex> lock(mutex);
                         order.push_back("handed");
                     });
    m_interpolator->setTestHook(
        [&](CCalcPingPos::ETestPoint point)
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (point == CCalcPingPos::ETestPoint::TakeWaits)
            {
                takerWaits = true;
                changed.notify_all();
                return;
            }
            if (taker.joinable())
                return;
            // The dispatcher takes inside the run's hand-back.
            taker = std::thread(
                [&]
                {
                    CCalcPingPos::HandBacks result = m_interpolator->takeWaitingPings();
                    std::lock_guard<std::mutex> held(mutex);
                    took = std::move(result);
                    order.push_back("took");
                    taken = true;
                    changed.notify_all();
                });
            changed.wait(lock, [&] { return takerWaits || taken; });
        });
    ASSERT_TRUE(put(spo(T0, 0, 60.0, 5.0)));
    ASSERT_TRUE(put(mrz(1, T0, 500000000)));
    ASSERT_TRUE(put(spo(T0 + 1, 0, 61.0, 6.0)));
    ASSERT_TRUE(handedBack(1));
    ASSERT_TRUE(taker.joinable());
    taker.join();
    EXPECT_TRUE(took.empty());
    EXPECT_EQ(order, (std::vector<std::string>{"handed", "took"}))
        << "the take must not finish between the run and its hand-back";
}

// An exception inside a run or a check is caught and written as one critical line; the ping it
// was handing back stays for the next run.
TEST_F(CalcPingPosTest, ExceptionsOfARunOrACheckAreCriticalLines)
{
    struct Case
    {
        const char* name;
        bool check; // the 10 s check, else a run started by a fix
        bool standard;
        std::string line;
    } const cases[] = {
        {"run", false, true, "::doInterpol - Standard exception: boom"},
        {"run, unknown", false, false, "::doInterpol - Unknown exception"},
        {"check", true, true, "CCalcPingPos::checkBuffers(): Standard exception: boom"},
        {"check, unknown", true, false, "CCalcPingPos::checkBuffers(): Unknown exception"},
    };
    uint32_t sec = T0;
    for (const Case& c : cases)
    {
        m_nowMs += 1000;
        sec += 20;
        m_interpolator->setTestHook(
            [&c](CCalcPingPos::ETestPoint point)
            {
                if (point != CCalcPingPos::ETestPoint::HandingBack)
                    return;
                if (c.standard)
                    throw std::runtime_error("boom");
                throw 7;
            });
        // Keeps every Qt message type; CCalcPingPos writes only qCritical here (its qDebug timer
        // runs only with CALC_PINGPOS_DEBUG set).
        qrxtest::QtMessageCapture qtLog;
        ASSERT_TRUE(put(spo(sec, 0, 60.0, 5.0)));
        ASSERT_TRUE(put(mrz(static_cast<uint16_t>(sec), sec, 500000000)));
        if (c.check)
            m_interpolator->checkBuffers(0);
        else
            put(spo(sec + 1, 0, 61.0, 6.0));
        handedBack(0, 50ms);
        EXPECT_EQ(qtLog.messages(), std::vector<std::string>{c.line}) << c.name;
        EXPECT_TRUE(m_back.empty()) << c.name;
        EXPECT_EQ(m_interpolator->pingCount(), 1u) << c.name << ": not handed back, so still waiting";
        m_interpolator->setTestHook({});
        m_interpolator->takeWaitingPings();
    }
}

TEST(CalcPingPosThreshold, IpolDptLimIsWholeSecondsOrTheDefault)
{
    struct Case
    {
        const char* value;
        uint64_t expected;
    } cases[] = {
        {nullptr, 3000000000ULL},
        {"5", 5000000000ULL},
        {"7 s", 7000000000ULL},
        {"", 3000000000ULL},
        {"x5", 3000000000ULL},
        {"0", 0},
        {"18446744073", 18446744073000000000ULL},
        {"18446744074", 3000000000ULL},
        {"99999999999999999999999", 3000000000ULL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCalcPingPos::thresholdFromEnvironment(c.value), c.expected)
            << (c.value ? c.value : "unset");
}

TEST(CalcPingPosThreshold, TheThresholdOfTheEnvironmentIsLogged)
{
    ensureApplication();
    LogCapture log("CCalcPingPos");
    ::setenv("IPOLDPTLIM", "5", 1);
    CCalcPingPos interpolator;
    ::unsetenv("IPOLDPTLIM");
    EXPECT_EQ(interpolator.depthBufferThreshold(), 5000000000ULL);
    EXPECT_TRUE(log.contains("DepthBufferThreshold is 5000000000")) << log.all();
    EXPECT_TRUE(log.contains("CCalcPingPos created"));
}

} // namespace
