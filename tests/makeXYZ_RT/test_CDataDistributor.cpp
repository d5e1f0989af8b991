// The data distributor against listeners on the main-application, numerical-display and edge
// ports: the arrival table, the "#SKM" rules, the "#MPD" throttle, the port sender, the send
// limits, ageing on a clock the test controls, stave and "#MSC" forwarding, and the "#MND" record.
#include "makeXYZ_RT/CDataDistributor.h"

#include "controller/CQRXBase.h"
#include "distribution/CProjection.h"
#include "fsm/CORVSignal.h"
#include "makeXYZ_RT/DistributorLogger.h"
#include "tests/controller/ControllerTestSupport.h"
#include "tests/makeXYZ_RT/BufferLockHolder.h"
#include "tests/support/DatagramBuilder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedEnv.h"
#include "util/Utils.h"

#include <gtest/gtest.h>

#include <log4cplus/loggingmacros.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace qrxtest;
using namespace std::chrono_literals;
using ctltest::TempSuite;
using ctltest::UdpListener;

namespace
{

constexpr std::uint16_t MODEL = 2043;
// Serials 100 to 143: socket-7 ports 30537 to 30580, below those of the program's distributor test
// (serial 151 on), whose qrx binds them without taking these locks.
constexpr std::uint8_t SERIAL = 100;
constexpr int SERIALS = 44;

bool portSevenFree(int serial)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(sounderPort(MODEL, serial, 7));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0;
    ::close(fd);
    return free;
}

// The serial number of this process's distributors: from SERIAL on, the first that no other test
// process holds (a host-wide lock per serial, kept for the process's life: the cases of this
// binary run side by side under CTest, and a bare bind probe would let two of them choose the same
// port) and on whose socket-7 port nothing else listens.
std::uint8_t processSerial()
{
    static const std::uint8_t serial = []
    {
        for (int candidate = SERIAL; candidate < SERIAL + SERIALS; ++candidate)
        {
            const std::string path = "/tmp/qrx-test-lock-distributor-serial-" + std::to_string(candidate);
            const int lock = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (lock < 0)
                continue;
            if (::flock(lock, LOCK_EX | LOCK_NB) == 0 && portSevenFree(candidate))
                return static_cast<std::uint8_t>(candidate); // the lock stays held
            ::close(lock);
        }
        return SERIAL;
    }();
    return serial;
}
const QByteArray MARK_MAIN("#ENDmain-marker");
const QByteArray MARK_NUM("#ENDnumdisp-marker");

class FakeOwner : public CQRXBase
{
public:
    std::atomic<int> loggingMode{0};
    std::atomic<bool> wcPingDist{false};
    std::atomic<CProjection*> projection{nullptr};
    int getLoggingMode() override { return loggingMode.load(); }
    CProjection* getProjection() override { return projection.load(); }
    bool getWCPingDist() override { return wcPingDist.load(); }
};

// The plain distributor, not a subclass: a derived test class changes the object's type (its
// vptr) as its destructor ends, while the distributor's thread may still deliver events to it.
using TestDistributor = CDataDistributor;

CDatagramBuffer& bufferOf(CDataDistributor& d)
{
    struct Access : CDataDistributor
    {
        using CDataDistributor::buffer;
    };
    return (d.*&Access::buffer)();
}

// The buffered datagram of a type, empty when there is none.
std::string storedOf(CDataDistributor& d, const char* type)
{
    CDatagramBuffer& buffer = bufferOf(d);
    CDatagramBuffer::Lock lock(buffer);
    const QByteArray* dgm = buffer.latestOfType(vlall::typeCode(*reinterpret_cast<const char(*)[5]>(type)));
    return dgm != nullptr ? std::string(dgm->constData(), std::size_t(dgm->size())) : std::string();
}

std::string str(const QByteArray& bytes)
{
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// A TCP client of the port sender that collects what it is sent.
class PortClient
{
public:
    explicit PortClient(std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
    }
    ~PortClient() { ::close(m_fd); }
    bool connected() const { return m_connected; }
    // Everything received so far.
    const std::string& poll()
    {
        char chunk[65536];
        ssize_t got = 0;
        while ((got = ::recv(m_fd, chunk, sizeof(chunk), MSG_DONTWAIT)) > 0)
            m_bytes.append(chunk, std::size_t(got));
        return m_bytes;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    std::string m_bytes;
};

class DistributorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ctltest::ensureQtApplication();
        ::unsetenv("HIRESTAIL");
        ::unsetenv("MPDTCP");
    }
    void TearDown() override
    {
        m_distributor.reset();
        ::unsetenv("HIRESTAIL");
        ::unsetenv("MPDTCP");
    }

    TestDistributor& make(std::uint16_t mainPort = 1, int mode = 1)
    {
        m_distributor = std::make_unique<TestDistributor>(
            &m_owner, [this] { return m_now.load(); }, m_edge.port());
        m_distributor->start(mode, "127.0.0.1", mainPort == 1 ? m_main.port() : mainPort, "127.0.0.1",
                             m_ascii.port(), m_numDisp.port(), "survey");
        return *m_distributor;
    }
    // One "#MND" tick on the distributor's thread, where its timers tick too.
    void tickOnItsThread()
    {
        QMetaObject::invokeMethod(m_distributor.get(), &CDataDistributor::reportTimeoutNewFmt,
                                  Qt::BlockingQueuedConnection);
    }
    // The timers and the port sender, on the distributor's thread.
    void initJob()
    {
        TestDistributor* d = m_distributor.get();
        QMetaObject::invokeMethod(
            d, [d, serial = m_serial] { d->initJob(MODEL, serial); }, Qt::BlockingQueuedConnection);
    }

    int arrive(const std::string& dgm)
    {
        auto* copy = new char[dgm.size()];
        std::memcpy(copy, dgm.data(), dgm.size());
        CORVSignal signal(VXX_GENERIC, copy, int(dgm.size()));
        const int result = m_distributor->datagramArrived(&signal);
        signal.freeData();
        return result;
    }

    // What reached each port since the last call, up to the markers sent now.
    struct tagArrivals
    {
        std::vector<std::string> main;
        std::vector<std::string> numDisp;
        std::vector<std::string> edge;
    };
    // `withEdge` false: the edge port is not read (a busy host may flood it).
    tagArrivals drain(bool withEdge = true)
    {
        m_distributor->sendMessageMainApp(MARK_MAIN, CDataDistributor::PROTOCOL_UDP);
        m_distributor->sendMessageNumDisp(MARK_NUM, CDataDistributor::PROTOCOL_UDP);
        tagArrivals out;
        out.main = until(m_main, str(MARK_MAIN));
        out.numDisp = until(m_numDisp, str(MARK_NUM));
        if (withEdge)
            out.edge = until(m_edge, str(MARK_NUM));
        return out;
    }

    static std::vector<std::string> until(UdpListener& listener, const std::string& marker)
    {
        std::vector<std::string> got;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end)
        {
            auto dgm = listener.receive(1s);
            if (!dgm)
                continue;
            if (*dgm == marker)
                return got;
            if (*dgm != str(MARK_MAIN))
                got.push_back(*dgm);
        }
        ADD_FAILURE() << "marker " << marker << " did not arrive";
        return got;
    }

    static int count(const std::vector<std::string>& list, const std::string& dgm)
    {
        return int(std::count(list.begin(), list.end(), dgm));
    }

    // The "#MND" records that reach the numerical display until one satisfies `accept`.
    std::string mndWhere(const std::function<bool(const std::string&)>& accept)
    {
        std::string found;
        ctltest::waitFor(
            [&]
            {
                auto dgm = m_numDisp.receive(100ms);
                if (dgm && dgm->size() == CMndRecord::SIZE && dgm->substr(4, 4) == "#MND" && accept(*dgm))
                    found = *dgm;
                return !found.empty();
            },
            15s);
        return found;
    }

    TempSuite m_suite;
    FakeOwner m_owner;
    std::atomic<qint64> m_now{1'000'000};
    UdpListener m_main;
    UdpListener m_numDisp;
    UdpListener m_ascii;
    UdpListener m_edge; // stands in for the fixed edge port, which other programs of a host share
    std::unique_ptr<TestDistributor> m_distributor;
    const std::uint8_t m_serial = processSerial();
};

DgmHeaderSpec header(std::uint32_t sec = 1700000000, std::uint32_t nsec = 5000)
{
    return DgmHeaderSpec{0, SERIAL, MODEL, sec, nsec};
}

std::string spo(std::uint16_t status, std::size_t textLength = 8, std::uint32_t sec = 1700000000)
{
    SpoSpec spec;
    spec.header = header(sec);
    spec.sensorStatus = status;
    spec.latitude_deg = 59.25;
    spec.longitude_deg = 10.5;
    spec.sensorText = std::string(textLength, 'G');
    return makeSpo(spec);
}

std::string skm(std::uint16_t contents, std::uint8_t status, std::size_t samples = 2)
{
    SkmSpec spec;
    spec.header = header(1700000100, 7);
    spec.dataContents = contents;
    spec.sensorStatus = status;
    spec.headings.assign(samples, 1.5f);
    return makeSkm(spec);
}

std::string mrz(std::uint16_t ping, std::uint8_t fan, std::uint16_t soundings = 4,
                std::uint16_t partitions = 1)
{
    MrzSpec spec;
    spec.header = header();
    spec.pingCnt = ping;
    spec.rxFanIndex = fan;
    spec.rxFansPerPing = 2;
    spec.numSoundings = soundings;
    spec.numOfDgms = partitions;
    return makeMrz(spec);
}

std::string mst(std::uint16_t ping, std::uint8_t head, std::uint8_t heads)
{
    MstSpec spec;
    spec.header = header();
    spec.pingCnt = ping;
    spec.rxFanIndex = head;
    std::string dgm = makeMst(spec);
    putU8(dgm, 29, heads);
    return dgm;
}

// The next datagram of a type (bytes 4..7) on a listener; others are skipped.
std::optional<std::string> receiveType(UdpListener& listener, const std::string& type,
                                       std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end)
    {
        auto dgm = listener.receive(50ms);
        if (dgm && dgm->size() >= 8 && dgm->compare(4, 4, type) == 0)
            return dgm;
    }
    return std::nullopt;
}

// The ping counter and fan index of an "#MPD" record.
std::pair<int, int> pingFan(const std::string& record)
{
    return {std::uint8_t(record[22]) | std::uint8_t(record[23]) << 8, std::uint8_t(record[25])};
}

} // namespace

TEST_F(DistributorTest, ArrivalTableForwardsAndStoresByType)
{
    struct
    {
        const char* name;
        std::string dgm;
        bool wcPingDist;
        bool toMain;
        bool toNumDisp;
        const char* storedAs; // nullptr: not stored
    } const cases[] = {
        {"SPO usable", spo(1), false, true, false, "#SPO"},
        {"SPO unusable", spo(0), false, true, false, nullptr},
        {"SVP", makeGeneric("#SVP", header(), 40), false, true, false, "#SVP"},
        {"IIP", makeGeneric("#IIP", header(), 40), false, true, false, "#IIP"},
        {"SCL", makeGeneric("#SCL", header(), 40), false, false, false, "#SCL"},
        {"SHI", makeGeneric("#SHI", header(), 40), false, false, false, "#SHI"},
        {"SDE", makeGeneric("#SDE", header(), 40), false, false, false, "#SDE"},
        {"IOP", makeGeneric("#IOP", header(), 40), false, false, false, "#IOP"},
        {"MSC", makeGeneric("#MSC", header(), 40), false, false, false, "#MSC"},
        {"SVT", makeGeneric("#SVT", header(), 40), false, false, false, "#SVT"},
        {"MWC not distributed", makeGeneric("#MWC", header(), 40), false, false, false, nullptr},
        {"MWC distributed", makeGeneric("#MWC", header(), 40), true, true, false, nullptr},
        {"XXX", makeGeneric("#XXX", header(), 40), false, false, true, nullptr},
        {"generic", makeGeneric("#ABC", header(), 40), false, false, false, nullptr},
        {"CPO", makeGeneric("#CPO", header(), 40), false, false, false, nullptr},
    };
    for (const auto& c : cases)
    {
        m_owner.wcPingDist = c.wcPingDist;
        TestDistributor& d = make(); // the water-column switch is read at the first arrival
        ASSERT_EQ(arrive(c.dgm), 0) << c.name;
        const tagArrivals got = drain();
        EXPECT_EQ(count(got.main, c.dgm), c.toMain ? 1 : 0) << c.name;
        EXPECT_EQ(got.main.size(), c.toMain ? 1u : 0u) << c.name;
        EXPECT_EQ(count(got.numDisp, c.dgm), c.toNumDisp ? 1 : 0) << c.name;
        EXPECT_EQ(count(got.edge, c.dgm), c.toMain || c.toNumDisp ? 1 : 0) << c.name << ": edge copy";
        const std::string type = c.dgm.substr(4, 4);
        EXPECT_EQ(storedOf(d, type.c_str()), c.storedAs != nullptr ? c.dgm : std::string()) << c.name;
    }
}

TEST_F(DistributorTest, IgnoredSignalsAndTheNotStartedDistributor)
{
    TestDistributor d(&m_owner);
    const std::string dgm = spo(1);
    auto* copy = new char[dgm.size()];
    std::memcpy(copy, dgm.data(), dgm.size());
    CORVSignal signal(VXX_POSITION, copy, int(dgm.size()));
    EXPECT_EQ(d.datagramArrived(&signal), 0);
    EXPECT_EQ(storedOf(d, "#SPO"), "") << "not started";
    signal.freeData();

    make();
    EXPECT_EQ(m_distributor->datagramArrived(nullptr), 0);
    EXPECT_EQ(arrive("\x10\x00\x00\x00XSPO"), 0);
    EXPECT_EQ(arrive("\x10\x00"), 0);
    EXPECT_TRUE(drain(false).main.empty());
}

TEST_F(DistributorTest, SkmForwardingAndSplitIntoSensorTypes)
{
    struct
    {
        std::uint16_t contents;
        std::uint8_t status;
        bool forwarded;
        const char* stored; // digits of the "#SK" types stored
    } const cases[] = {
        {0x0011, 0x01, false, "04"}, {0x0002, 0x11, false, "1"},      {0x0002, 0x01, true, "1"},
        {0x0008, 0x00, true, ""},    {0x007F, 0x01, true, "0123456"}, {0x0000, 0x01, false, ""},
    };
    for (const auto& c : cases)
    {
        TestDistributor& d = make();
        const std::string dgm = skm(c.contents, c.status);
        arrive(dgm);
        const tagArrivals got = drain(false);
        EXPECT_EQ(count(got.main, dgm), c.forwarded ? 1 : 0) << c.contents << "/" << int(c.status);
        std::string stored;
        for (char k = '0'; k <= '6'; ++k)
        {
            const std::string type = std::string("#SK") + k;
            const std::string copy = storedOf(d, type.c_str());
            if (copy.empty())
                continue;
            stored += k;
            std::string expected = dgm;
            expected[7] = k;
            EXPECT_EQ(copy, expected) << type;
        }
        EXPECT_EQ(stored, c.stored) << c.contents << "/" << int(c.status);
        EXPECT_EQ(storedOf(d, "#SKM"), "");
    }
}

TEST_F(DistributorTest, PingDisplayThrottleAndRepeats)
{
    TestDistributor& d = make();
    EXPECT_EQ(d.hiResTail(), 1);
    CMpdRecord expected;
    arrive(mrz(41, 0));
    m_now += 5;
    arrive(mrz(41, 1)); // the same ping: never throttled
    m_now += 1;
    arrive(mrz(41, 1)); // a repeat: no record
    m_now += 20;
    arrive(mrz(42, 0)); // a new ping 20 ms later: throttled
    m_now += 280;
    arrive(mrz(43, 0)); // 300 ms after the last send
    const tagArrivals got = drain();
    ASSERT_EQ(got.main.size(), 3u);
    EXPECT_EQ(pingFan(got.main[0]), std::make_pair(41, 0));
    EXPECT_EQ(pingFan(got.main[1]), std::make_pair(41, 1));
    EXPECT_EQ(pingFan(got.main[2]), std::make_pair(43, 0));
    const std::string last = mrz(43, 0);
    EXPECT_EQ(got.main[2], str(expected.build(DgmView(last))));
    EXPECT_EQ(count(got.edge, got.main[2]), 1);
    EXPECT_EQ(storedOf(d, "#MRZ"), last) << "the latest #MRZ is buffered";
}

// The throttle lets a new ping through exactly 100 ms after the last send, and a fan of the
// ping sent last moves that time on.
TEST_F(DistributorTest, PingDisplayThrottleBoundaryAndSamePingTime)
{
    make();
    struct
    {
        qint64 advanceMs;
        std::uint16_t ping;
        std::uint8_t fan;
        bool sent;
    } const steps[] = {
        {0, 10, 0, true},
        {60, 10, 1, true},   // the same ping: sent, and the time of the last send is now
        {40, 11, 0, false},  // 100 ms after ping 10's first fan, but 40 after its second
        {60, 12, 0, true},   // exactly 100 ms after the last send
        {99, 13, 0, false},
        {1, 13, 0, true},    // exactly 100 ms; the throttled fan was never built
        {100, 13, 0, false}, // passes the throttle, but the fan built last: no record
    };
    std::vector<std::pair<int, int>> expected;
    for (const auto& step : steps)
    {
        m_now += step.advanceMs;
        arrive(mrz(step.ping, step.fan));
        if (step.sent)
            expected.emplace_back(step.ping, step.fan);
    }
    std::vector<std::pair<int, int>> got;
    for (const std::string& record : drain(false).main)
        got.push_back(pingFan(record));
    EXPECT_EQ(got, expected);
}

// Byte 34 of an "#MRZ" and byte 29 of an "#MST" set the dual-head flag: 2 or more heads.
TEST_F(DistributorTest, DualHeadFlagFromTheHeadCounts)
{
    TestDistributor& d = make();
    struct
    {
        const char* type;
        std::uint8_t heads;
        bool dualHead;
    } const cases[] = {
        {"#MRZ", 2, true}, {"#MRZ", 1, false}, {"#MRZ", 5, true}, {"#MRZ", 0, false},
        {"#MST", 2, true}, {"#MST", 1, false}, {"#MRZ", 3, true}, {"#MST", 0, false},
    };
    std::uint16_t ping = 1;
    for (const auto& c : cases)
    {
        std::string dgm = std::string(c.type) == "#MRZ" ? mrz(++ping, 0) : mst(++ping, 0, c.heads);
        if (std::string(c.type) == "#MRZ")
            putU8(dgm, 34, c.heads);
        arrive(dgm);
        EXPECT_EQ(d.isDualHead(), c.dualHead) << c.type << " with " << int(c.heads) << " heads";
    }
}

TEST_F(DistributorTest, HighResolutionTailSendsEveryPing)
{
    ::setenv("HIRESTAIL", "3", 1);
    std::ofstream(m_suite.settingsDir() + "/gui.ini") << "[PARAMSETUP]\nHiResTail=2\n";
    TestDistributor& d = make();
    EXPECT_EQ(d.hiResTail(), 2) << "gui.ini wins over the environment";
    for (std::uint16_t ping = 1; ping <= 4; ++ping)
    {
        arrive(mrz(ping, 0));
        m_now += 20;
    }
    EXPECT_EQ(drain(false).main.size(), 4u);
}

TEST_F(DistributorTest, PartitionedLoggingSkipsPartitionedRangeAndDepth)
{
    TestDistributor& d = make();
    d.setPartitionedLogging(true);
    arrive(mrz(5, 0, 4, 3));
    arrive(spo(1));
    tagArrivals got = drain(false);
    EXPECT_EQ(got.main.size(), 1u) << "only the #SPO";
    EXPECT_EQ(storedOf(d, "#MRZ"), "");
    const std::string whole = mrz(6, 0, 4, 1);
    arrive(whole);
    got = drain(false);
    ASSERT_EQ(got.main.size(), 1u);
    EXPECT_EQ(got.main[0].substr(4, 4), "#MPD");
    EXPECT_EQ(storedOf(d, "#MRZ"), whole);
}

TEST_F(DistributorTest, PingDisplayRecordsThroughThePortSenderWhenMpdTcpIsSet)
{
    ::setenv("MPDTCP", "", 1);
    TestDistributor& d = make();
    initJob();
    ASSERT_EQ(d.portSenderPort(), sounderPort(MODEL, m_serial, 7));
    PortClient client(d.portSenderPort());
    ASSERT_TRUE(client.connected());
    // Records go out until the server has taken the client on; then one record is checked whole.
    CMpdRecord expected;
    std::string record;
    std::uint16_t ping = 100;
    ASSERT_TRUE(ctltest::waitFor(
        [&]
        {
            m_now += 200;
            const std::string dgm = mrz(++ping, 0, 15);
            record = str(expected.build(DgmView(dgm)));
            arrive(dgm);
            return client.poll().size() >= record.size();
        },
        10s));
    // The last record sent arrives whole after the earlier ones.
    EXPECT_TRUE(ctltest::waitFor(
        [&]
        {
            const std::string& got = client.poll();
            return got.size() >= record.size() &&
                   got.compare(got.size() - record.size(), record.size(), record) == 0;
        },
        10s));
    const tagArrivals udp = drain(false);
    EXPECT_TRUE(udp.main.empty()) << "nothing by UDP";
}

TEST_F(DistributorTest, SendLimitsResultsAndTheStoppedDistributor)
{
    TestDistributor& d = make();
    const QByteArray fits(64999, '#');
    const QByteArray tooBig(65000, '#');
    EXPECT_EQ(d.sendMessageMainApp(fits, CDataDistributor::PROTOCOL_UDP), 64999);
    EXPECT_EQ(d.sendMessageMainApp(tooBig, CDataDistributor::PROTOCOL_UDP), 0);
    EXPECT_EQ(d.sendMessageMainApp(QByteArray(), CDataDistributor::PROTOCOL_UDP), 0);
    EXPECT_EQ(d.sendMessageMainApp(fits, CDataDistributor::EProtocolType(2)), 0);
    EXPECT_EQ(d.sendMessageMainApp(fits, CDataDistributor::PROTOCOL_GATEWAY), 0);
    EXPECT_EQ(d.sendMessageNumDisp(QByteArray("#XXXabc"), CDataDistributor::PROTOCOL_UDP), 7);
    EXPECT_EQ(d.sendMessageNumDisp(QByteArray("#XXXabc"), CDataDistributor::PROTOCOL_PORT_SENDER), 0);
    tagArrivals got = drain();
    ASSERT_EQ(got.main.size(), 1u);
    EXPECT_EQ(got.main[0], str(fits));
    EXPECT_EQ(count(got.edge, str(fits)), 1);
    EXPECT_EQ(count(got.edge, str(tooBig)), 0);
    EXPECT_EQ(got.numDisp, std::vector<std::string>{"#XXXabc"});
    EXPECT_EQ(d.sendMessageNumDisp(QByteArray("#ASCII"), CDataDistributor::PROTOCOL_UDP, true), 6);
    EXPECT_EQ(m_ascii.receive(5s), std::optional<std::string>("#ASCII"));

    d.stopJob();
    EXPECT_EQ(d.sendMessageMainApp(fits, CDataDistributor::PROTOCOL_UDP), 0);
    EXPECT_EQ(d.sendMessageNumDisp(QByteArray("#XXXabc"), CDataDistributor::PROTOCOL_UDP), 0);
    EXPECT_EQ(d.sendMessageEdge(QByteArray("#EDGE"), CDataDistributor::DATA_MAIN_APP), 5);
    EXPECT_EQ(m_edge.receive("#EDGE", 5s), std::optional<std::string>("#EDGE"));

    TestDistributor& noPort = make(0);
    EXPECT_EQ(noPort.sendMessageMainApp(fits, CDataDistributor::PROTOCOL_UDP), -2);
    TestDistributor idle(&m_owner);
    EXPECT_EQ(idle.sendMessageMainApp(fits, CDataDistributor::PROTOCOL_UDP), 0);
}

// Only a failed send to the main application is logged; the numerical display's, the edge
// port's and the "#MND"'s are not.
TEST_F(DistributorTest, OnlyTheMainApplicationsFailedSendsAreLogged)
{
    LogCapture log("DATADISTRIBUTOR");
    m_distributor = std::make_unique<TestDistributor>(&m_owner, [this] { return m_now.load(); }, m_edge.port());
    // Neither is an IPv4 address: every send to them fails.
    m_distributor->start(1, "no-address", 5000, "no-address", 4811, 4810, "survey");
    TestDistributor& d = *m_distributor;
    d.reportTimeoutNewFmt();
    EXPECT_EQ(d.sendMessageNumDisp(QByteArray("#XXXnumdisp"), CDataDistributor::PROTOCOL_UDP), 11);
    d.sendMessageEdge(QByteArray(70000, '#'), CDataDistributor::DATA_NUM_DISP); // more than UDP carries
    EXPECT_EQ(d.sendMessageMainApp(QByteArray("size#TSTmain"), CDataDistributor::PROTOCOL_UDP), 12);
    // One sender thread sends them in order: once the main application's failure is logged,
    // the others' would have been.
    ASSERT_TRUE(ctltest::waitFor([&] { return log.contains("Error sending datagram"); }, 10s));
    EXPECT_EQ(m_edge.receive("size#TSTmain", 5s), std::optional<std::string>("size#TSTmain")) << "the edge copy goes";
    EXPECT_EQ(log.count("Error sending datagram"), 1) << log.all();
    EXPECT_TRUE(log.contains("Error sending datagram: " + std::to_string(EDESTADDRREQ) +
                             " type:#TST Size to send: 12"))
        << log.all();
}

TEST_F(DistributorTest, AgeingOnTheDistributorClock)
{
    TestDistributor& d = make();
    const std::string first = mrz(1, 0);
    arrive(first);
    m_now += 1;
    d.cleanBufferNewFmt();
    EXPECT_EQ(storedOf(d, "#MRZ"), "") << "before the first #MND tick the limit is 0";

    d.reportTimeoutNewFmt(); // sets the 60 s limit
    arrive(mrz(2, 0));
    arrive(spo(1));
    arrive(makeGeneric("#SVP", header(), 40));
    m_now += 10001;
    d.cleanBufferNewFmt();
    EXPECT_EQ(storedOf(d, "#SPO"), "") << "10 s";
    EXPECT_NE(storedOf(d, "#MRZ"), "");
    m_now += 49999;
    d.cleanBufferNewFmt();
    EXPECT_NE(storedOf(d, "#MRZ"), "") << "exactly 60 s old";
    m_now += 1;
    d.cleanBufferNewFmt();
    EXPECT_EQ(storedOf(d, "#MRZ"), "");
    m_now += 100'000'000;
    d.cleanBufferNewFmt();
    EXPECT_NE(storedOf(d, "#SVP"), "") << "never expires";
}

// The rows of the ageing table that the clock walk above leaves out: each entry stays at its
// limit and leaves one millisecond later.
TEST_F(DistributorTest, AgeingLimitsByTypeAndMode)
{
    struct
    {
        const char* type;
        int mode;
        qint64 limitMs;
    } const cases[] = {
        {"#SK3", 1, 10000}, // every type that holds "#SK"
        {"#SKX", 1, 10000}, {"##SK", 1, 10000}, {"#SCL", 1, 10000}, {"#SDE", 1, 10000},
        {"#MWC", 1, 10000}, {"#XXX", 1, 2000},  {"#MRZ", 0, 20000}, // outside mode 1, before any tick
    };
    for (const auto& c : cases)
    {
        TestDistributor& d = make(1, c.mode);
        const std::string dgm = makeGeneric(c.type, header(), 40);
        d.bufferDatagram(DgmView(dgm));
        ASSERT_EQ(storedOf(d, c.type), dgm) << c.type;
        m_now += c.limitMs;
        d.cleanBufferNewFmt();
        EXPECT_EQ(storedOf(d, c.type), dgm) << c.type << " at its limit";
        m_now += 1;
        d.cleanBufferNewFmt();
        EXPECT_EQ(storedOf(d, c.type), "") << c.type << " past its limit";
    }
}

TEST_F(DistributorTest, PdTimerIntervalFromTheEnvironment)
{
    struct
    {
        const char* value; // nullptr: unset
        int mode;
        int intervalMs;
    } const cases[] = {
        {nullptr, 1, 500}, {"250", 1, 250}, {"abc", 1, 500}, {" 75 ", 1, 75}, {"", 1, 500}, {"250", 0, 0},
    };
    for (const auto& c : cases)
    {
        qrxtest::ScopedEnv env("PDTIMER", c.value);
        TestDistributor& d = make(1, c.mode);
        initJob();
        int interval = -1;
        QMetaObject::invokeMethod(
            &d, [&] { interval = d.pdTimerIntervalMs(); }, Qt::BlockingQueuedConnection);
        EXPECT_EQ(interval, c.intervalMs) << (c.value ? c.value : "unset") << ", mode " << c.mode;
    }
}

TEST_F(DistributorTest, StavesAndScopeWhileLogging)
{
    TestDistributor& d = make();
    initJob();
    PortClient client(d.portSenderPort());
    ASSERT_TRUE(client.connected());
    const std::string msc = makeGeneric("#MSC", header(), 30);
    arrive(msc);
    // Not logging: no "#MSC" while three records go out.
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(mndWhere([](const std::string&) { return true; }).empty());
    EXPECT_TRUE(drain(false).main.empty());

    const std::string single = mst(5, 0, 1);
    arrive(single);
    m_owner.loggingMode = 2;
    // Every tick sends the "#MSC"; the stave goes once. The client may be taken on after the
    // first tick, so the stave is sent again for a new ping until it arrives.
    std::uint16_t ping = 5;
    std::string stave = single;
    ASSERT_TRUE(ctltest::waitFor(
        [&]
        {
            if (receiveType(m_main, "#MSC", 1s))
            {
                if (client.poll().size() >= stave.size())
                    return true;
                stave = mst(++ping, 0, 1);
                arrive(stave);
            }
            return false;
        },
        15s));
    const std::size_t afterFirst = client.poll().size();
    EXPECT_EQ(client.poll().substr(afterFirst - stave.size()), stave);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(receiveType(m_main, "#MSC", 5s), std::optional<std::string>(msc));
    EXPECT_EQ(client.poll().size(), afterFirst) << "the same stave goes once";

    // Dual head: head 1 waits for head 0; the pair goes head 0 first.
    const std::string head1 = mst(77, 1, 2);
    const std::string head0 = mst(77, 0, 2);
    arrive(head1);
    EXPECT_EQ(storedOf(d, "#MST"), stave) << "an unpaired stave is not buffered";
    arrive(head0);
    EXPECT_TRUE(d.isDualHead());
    EXPECT_EQ(storedOf(d, "#MST"), head0);
    ASSERT_TRUE(ctltest::waitFor([&] { return client.poll().size() >= afterFirst + 2 * head0.size(); }, 10s));
    EXPECT_EQ(client.poll().substr(afterFirst), head0 + head1);
}

TEST_F(DistributorTest, SummaryRecordEmptyAndFull)
{
    m_owner.loggingMode = 1;
    make();
    initJob();
    // Empty buffer.
    std::string golden(CMndRecord::SIZE, '\0');
    auto put = [&](std::size_t at, auto value) { std::memcpy(&golden[at], &value, sizeof(value)); };
    put(0, std::uint32_t(5788));
    golden.replace(4, 4, "#MND");
    golden[9] = char(m_serial);
    put(10, MODEL);
    put(12, std::int32_t(-99999));
    put(16, std::int32_t(-99999));
    put(20, std::int32_t(1));
    put(24, std::int32_t(1));
    put(1108, -9999.0f);
    const std::string empty = mndWhere([](const std::string&) { return true; });
    EXPECT_EQ(empty, golden);
    // Other programs on this host may copy their own records to the edge port too.
    EXPECT_TRUE(ctltest::waitFor(
        [&] { return receiveType(m_edge, "#MND", 1s) == std::optional<std::string>(empty); }, 10s));

    // Every block filled.
    const std::string position = spo(1, 80 - 72, 1700000300);
    const std::string scl = makeGeneric("#SCL", header(1700000200, 99), 120);
    const std::string sde = makeGeneric("#SDE", header(), 100);
    const std::string svt = makeGeneric("#SVT", header(), 70);
    const std::string iip = makeGeneric("#IIP", header(), 500);
    const std::string iop = makeGeneric("#IOP", header(), 300);
    const std::string attitude = skm(0x003F, 0x01, 3);
    for (const std::string* dgm : {&position, &scl, &sde, &svt, &iip, &iop, &attitude})
        arrive(*dgm);
    const std::string full =
        mndWhere([](const std::string& r) { return r[1392] == 1 && r[3785] == 1 && r[198] == 1; });
    ASSERT_FALSE(full.empty());

    put(12, std::int32_t(1700000200)); // from the "#SCL"
    put(16, std::int32_t(99));
    const std::size_t sensor[6][3] = {{198, 200, 212}, {344, 346, 360}, {492, 494, 508},
                                      {640, 642, 656}, {788, 790, 804}, {936, 938, 952}};
    for (const auto& block : sensor)
    {
        golden[block[0]] = 1;
        golden.replace(block[1], 12, attitude.substr(20, 12));
        golden.replace(block[2], 132, attitude.substr(32 + 2 * 132, 132));
    }
    golden[1084] = 1;
    golden[1156] = 1;
    golden.replace(1160, 100, scl.substr(0, 100));
    golden[1260] = 1;
    golden.replace(1264, 92, sde.substr(0, 92));
    golden[1392] = 1;
    golden.replace(1396, 68, position.substr(0, 68));
    golden.replace(1464, 8, position.substr(68, 8));
    golden[1716] = 1;
    golden.replace(1720, 64, svt.substr(0, 64));
    golden[1784] = 1;
    golden.replace(1785, iip.size(), iip);
    golden[3785] = 1;
    golden.replace(3786, iop.size(), iop);
    // No projection: northing and easting stay 0.
    EXPECT_EQ(full, golden);
    for (std::size_t i = 0; i < golden.size(); ++i)
        if (full[i] != golden[i])
        {
            ADD_FAILURE() << "first difference at offset " << i;
            break;
        }
}

// Without an "#SCL" the time comes from the first of "#SK0".."#SK5", "#SVT", "#SDE", "#SPO".
TEST_F(DistributorTest, SummaryTimeWithoutAnScl)
{
    const std::string sk0 = skm(0x0001, 0x01);      // 1700000100 s, 7 ns
    const std::string sk3 = skm(0x0008, 0x01);      // the same time, as "#SK3"
    const std::string svt = makeGeneric("#SVT", header(1700000400, 4), 70);
    const std::string sde = makeGeneric("#SDE", header(1700000500, 5), 100);
    const std::string position = spo(1, 8, 1700000300); // 5000 ns
    struct
    {
        const char* name;
        std::vector<const std::string*> buffered;
        std::int32_t seconds;
        std::int32_t nanoseconds;
    } const cases[] = {
        {"#SK0 first", {&position, &sde, &svt, &sk0}, 1700000100, 7},
        {"a later sensor block before #SVT", {&position, &svt, &sk3}, 1700000100, 7},
        {"#SVT without sensor blocks", {&position, &sde, &svt}, 1700000400, 4},
        {"#SDE without #SVT", {&position, &sde}, 1700000500, 5},
        {"#SPO alone", {&position}, 1700000300, 5000},
    };
    for (const auto& c : cases)
    {
        TestDistributor& d = make();
        for (const std::string* dgm : c.buffered)
            arrive(*dgm);
        d.reportTimeoutNewFmt();
        const std::string record = mndWhere([](const std::string&) { return true; });
        ASSERT_FALSE(record.empty()) << c.name;
        EXPECT_EQ(vlall::readLE<std::int32_t>(record.data() + 12), c.seconds) << c.name;
        EXPECT_EQ(vlall::readLE<std::int32_t>(record.data() + 16), c.nanoseconds) << c.name;
    }
}

// A tick that cannot take the buffer lock still sends a record: its header, every other byte 0.
TEST_F(DistributorTest, TickWithoutTheLockSendsTheHeaderOnly)
{
    m_owner.loggingMode = 2;
    TestDistributor& d = make();
    arrive(spo(1));
    arrive(makeGeneric("#SCL", header(), 120));
    {
        qrxtest::BufferLockHolder holder(bufferOf(d));
        d.reportTimeoutNewFmt();
    }
    std::string golden(CMndRecord::SIZE, '\0');
    const std::uint32_t size = CMndRecord::SIZE;
    std::memcpy(&golden[0], &size, 4);
    golden.replace(4, 4, "#MND");
    EXPECT_EQ(mndWhere([](const std::string&) { return true; }), golden);
}

TEST_F(DistributorTest, SummaryCarriesTheProjectedPositionOrZero)
{
    CProjection projection;
    ASSERT_EQ(projection.initProjection(), 0);
    double northing = 0;
    double easting = 0;
    ASSERT_EQ(projection.projectLatLon(59.25, 10.5, &northing, &easting), 0);
    CProjection noTransform;

    TestDistributor& d = make();
    arrive(spo(1));
    m_owner.projection = &projection;
    d.reportTimeoutNewFmt();
    std::string r = mndWhere([](const std::string& rec) { return rec[1392] == 1; });
    ASSERT_FALSE(r.empty());
    std::int32_t n = 0;
    std::int32_t e = 0;
    std::memcpy(&n, &r[1144], 4);
    std::memcpy(&e, &r[1148], 4);
    EXPECT_EQ(n, std::int32_t(northing));
    EXPECT_EQ(e, std::int32_t(easting));
    EXPECT_NE(n, 0);
    EXPECT_EQ(r[1084], 1);

    // A projection that cannot project leaves both 0, also after a good one.
    m_owner.projection = &noTransform;
    d.reportTimeoutNewFmt();
    r = mndWhere([](const std::string& rec) { return rec[1392] == 1; });
    std::memcpy(&n, &r[1144], 4);
    std::memcpy(&e, &r[1148], 4);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(e, 0);
    m_owner.projection = nullptr;
}

TEST_F(DistributorTest, StopJobLeavesTheProcessLoggingUp)
{
    LogCapture capture("DATADISTRIBUTOR");
    TestDistributor& d = make();
    EXPECT_TRUE(capture.contains("################# Data distribution log started #################"));
    EXPECT_TRUE(capture.contains("HiRes tail is 1"));
    arrive(spo(1));
    d.stopJob();
    EXPECT_EQ(storedOf(d, "#SPO"), "") << "the buffer is emptied";
    LOG4CPLUS_INFO(distributorLogger(), "still logging");
    EXPECT_TRUE(capture.contains("still logging"));
}

TEST_F(DistributorTest, DualHeadStaveListHoldsTheEightNewest)
{
    TestDistributor& d = make();
    for (std::uint16_t ping = 1; ping <= 9; ++ping)
        arrive(mst(ping, 1, 2));
    arrive(mst(1, 0, 2)); // its partner was the oldest and has left the list; ping 2's goes now
    EXPECT_EQ(storedOf(d, "#MST"), "");
    arrive(mst(2, 0, 2));
    EXPECT_EQ(storedOf(d, "#MST"), "");
    const std::string head0 = mst(4, 0, 2);
    arrive(head0);
    EXPECT_EQ(storedOf(d, "#MST"), head0);
    // Partitioned staves are left alone while partitioned logging is on.
    d.setPartitionedLogging(true);
    std::string partitioned = mst(5, 0, 2);
    putU16(partitioned, 20, 2);
    arrive(partitioned);
    EXPECT_EQ(storedOf(d, "#MST"), head0);
}

// While the controller logs nothing (logging mode 0) no stave goes out; the stave of that ping
// goes once logging starts.
TEST_F(DistributorTest, StavesWaitWhileNothingIsLogged)
{
    TestDistributor& d = make();
    initJob();
    PortClient client(d.portSenderPort());
    ASSERT_TRUE(client.connected());
    auto sendAndSee = [&](const std::string& marker)
    {
        return ctltest::waitFor(
            [&]
            {
                const std::string& got = client.poll();
                return got.size() >= marker.size() && got.compare(got.size() - marker.size(), marker.size(), marker) == 0;
            },
            10s);
    };
    // The server takes the client on after a while: markers go until one arrives.
    ASSERT_TRUE(ctltest::waitFor(
        [&]
        {
            d.sendMessageMainApp(QByteArray("#ENDtaken-on"), CDataDistributor::PROTOCOL_PORT_SENDER);
            return client.poll().find("#ENDtaken-on") != std::string::npos;
        },
        10s));
    const std::string settledMark = "#ENDsettled";
    d.sendMessageMainApp(QByteArray::fromStdString(settledMark), CDataDistributor::PROTOCOL_PORT_SENDER);
    ASSERT_TRUE(sendAndSee(settledMark));
    const std::size_t settled = client.poll().size();

    const std::string stave = mst(21, 0, 1);
    arrive(stave);
    for (int i = 0; i < 3; ++i)
        tickOnItsThread();
    const std::string afterTicks = "#ENDafter-ticks";
    d.sendMessageMainApp(QByteArray::fromStdString(afterTicks), CDataDistributor::PROTOCOL_PORT_SENDER);
    ASSERT_TRUE(sendAndSee(afterTicks));
    EXPECT_EQ(client.poll().substr(settled), afterTicks) << "no stave while nothing is logged";

    m_owner.loggingMode = 2;
    tickOnItsThread();
    const std::size_t before = settled + afterTicks.size();
    ASSERT_TRUE(ctltest::waitFor([&] { return client.poll().size() >= before + stave.size(); }, 10s));
    EXPECT_EQ(client.poll().substr(before), stave);
}
