#include "makeXYZ_RT/CDataDistributor.h"

#include "fsm/CORVSignal.h"
#include "makeXYZ_RT/CHQRX_Main.h"
#include "makeXYZ_RT/MndModeZero.h"
#include "makeXYZ_RT/XyzPoints.h"

#include "tests/NimbaraConnector/HttpTestServer.h"
#include "tests/distribution/SettingsFolder.h"
#include "tests/makeXYZ_RT/FanFixture.h"
#include "tests/makeXYZ_RT/GatewayTestSupport.h"
#include "tests/makeXYZ_RT/QtTestApp.h"
#include "tests/makeXYZ_RT/RecordingModule.h"
#include "tests/makeXYZ_RT/StubPingEngine.h"
#include "tests/makeXYZ_RT/SvpFixture.h"
#include "tests/makeXYZ_RT/UdpListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using qrxtest::FanFixture;
using qrxtest::FanValues;
using qrxtest::LoopbackUdpListener;
using Items = std::vector<std::pair<std::string, std::string>>;

namespace
{

const std::string kVlorvSingle =
    "$VLORV,31,631,40,256,250,2525,450,8275,4050,4225,1.50,-2.25,3.06,2025,3075,*6f\n\r";
const std::string kVlorvPair =
    "$VLORV,31,631,40,456,440,2575,450,8275,4050,4225,1.50,-2.25,3.06,1975,3100,*67\n\r";
const std::string kDptVL = "$VLDPT,20.75,4.50,12000.0*6A\r\n";
const std::string kDbsVL = "$VLDBS,82.8412,f,25.25,M,13.8069,F*0C\r\n";

// The plain distributor, not a subclass: a derived test class changes the object's type (its
// vptr) as its destructor ends, while the distributor's thread may still deliver events to it.
using TestDistributor = CDataDistributor;

// The distributor's protected members, reached without deriving from it.
struct Access : CDataDistributor
{
    using CDataDistributor::buffer;
    using CDataDistributor::depthProducts;
    using CDataDistributor::sendTimedPingDisplay;
};

CDepthProducts& depthProducts(CDataDistributor& d)
{
    return (d.*&Access::depthProducts)();
}

void sendTimedPingDisplay(CDataDistributor& d)
{
    (d.*&Access::sendTimedPingDisplay)();
}

// A copy of the buffered datagram of the type, read under the buffer lock.
std::optional<std::string> latest(CDataDistributor& d, const char* type)
{
    CDatagramBuffer& buffer = (d.*&Access::buffer)();
    CDatagramBuffer::Lock lock(buffer);
    if (!lock.owns())
        return std::nullopt;
    const QByteArray* dgm = buffer.latestOfType(vlall::readLE<std::uint32_t>(type));
    return dgm ? std::optional<std::string>(dgm->toStdString()) : std::nullopt;
}

std::string mrzOfPing(std::uint16_t ping)
{
    qrxtest::MrzSpec spec;
    spec.pingCnt = ping;
    return qrxtest::makeMrz(spec);
}

// The second fan of a dual-head ping, as the pair tests use it.
FanValues secondFan()
{
    FanValues v;
    v.depth = 26.5f;
    v.minDepth = 19.75f;
    v.maxDepth = 31.0f;
    v.countA = 200;
    v.countB = 190;
    v.fanIndex = 1;
    v.heads = 2;
    return v;
}

class Mode0Test : public ::testing::Test
{
protected:
    void SetUp() override { qrxtest::ensureQtApp(); }

    void startDistributor(int mode)
    {
        m_dist = std::make_unique<TestDistributor>(
            nullptr, [this] { return m_nowMs.load(); }, CDataDistributor::EDGE_PORT, m_gateway.port());
        m_dist->setPingEngine(&m_engine);
        m_dist->setMainObject(&m_main);
        depthProducts(*m_dist).setTalkerToken([] { return std::string(); });
        m_dist->start(mode, "127.0.0.1", m_mainApp.port(), "127.0.0.1", m_numDispAscii.port(), m_numDisp.port(),
                      "SURVEY");
    }
    int arrive(const std::string& dgm, const std::string& fanRecord = {})
    {
        m_engine.setCurrent(dgm, fanRecord);
        return m_dist->datagramArrived();
    }
    // "#MPD" records of these pings reach the main application, in order, and no other.
    void expectPingDisplays(std::initializer_list<std::uint16_t> pings)
    {
        for (std::uint16_t ping : pings)
        {
            const std::optional<std::string> mpd = m_mainApp.receive();
            ASSERT_TRUE(mpd) << ping;
            EXPECT_EQ(mpd->substr(4, 4), "#MPD");
            EXPECT_EQ(vlall::readLE<std::uint16_t>(mpd->data() + 22), ping);
        }
        EXPECT_FALSE(m_mainApp.receive(200ms));
    }
    void TearDown() override
    {
        m_dist.reset();
        setXyzCollectionEnabled(false);
    }

    disttest::SettingsFolder m_settings;
    qrxtest::HttpTestServer m_gateway; // every "#MRZ" of mode 0 goes there
    std::atomic<qint64> m_nowMs{1'700'000'000'000};
    qrxtest::RecordingModule m_module;
    CHQRX_Main m_main{&m_module};
    qrxtest::StubPingEngine m_engine;
    LoopbackUdpListener m_mainApp, m_numDisp, m_numDispAscii;
    std::unique_ptr<TestDistributor> m_dist;
};

TEST_F(Mode0Test, NothingBeforeStartOrWithoutEngine)
{
    TestDistributor idle(nullptr);
    idle.setPingEngine(&m_engine);
    m_engine.setCurrent(qrxtest::makeGeneric("#SVP"));
    EXPECT_EQ(idle.datagramArrived(), 0);
    EXPECT_FALSE(latest(idle, "#SVP"));

    startDistributor(0);
    m_dist->setPingEngine(nullptr);
    EXPECT_EQ(m_dist->datagramArrived(), 0);
    EXPECT_FALSE(latest(*m_dist, "#SVP"));
}

struct ArrivalCase
{
    const char* name;
    std::string dgm;
    const char* storedAs; // null: not stored
};

TEST_F(Mode0Test, ArrivalTable)
{
    startDistributor(0);
    qrxtest::SpoSpec unusable;
    unusable.sensorStatus = 0;
    qrxtest::SkmSpec skm;
    skm.dataContents = 0x0004;
    const std::vector<ArrivalCase> cases = {
        {"SVP: forwarded and stored", qrxtest::makeGeneric("#SVP"), "#SVP"},
        {"usable SPO: stored", qrxtest::makeSpo({}), "#SPO"},
        {"MWC: stored", qrxtest::makeMwc({}), "#MWC"},
        {"SKM: stored by content", qrxtest::makeSkm(skm), "#SK2"},
        {"SCL: stored", qrxtest::makeGeneric("#SCL"), "#SCL"},
        {"SVT: stored", qrxtest::makeGeneric("#SVT"), "#SVT"},
        {"SDE: stored", qrxtest::makeGeneric("#SDE"), "#SDE"},
        {"IOP: stored", qrxtest::makeGeneric("#IOP"), "#IOP"},
        {"MST: ignored", qrxtest::makeMst({}), nullptr},
        {"MSC: ignored", qrxtest::makeGeneric("#MSC"), nullptr},
        {"SHI: ignored", qrxtest::makeGeneric("#SHI"), nullptr},
        {"XXX: numerical display only", qrxtest::makeGeneric("#XXX"), nullptr},
        {"IIP: forwarded and stored", qrxtest::makeGeneric("#IIP"), "#IIP"},
    };
    for (const ArrivalCase& c : cases)
    {
        EXPECT_EQ(arrive(c.dgm), 0) << c.name;
        const std::string type = c.dgm.substr(4, 4);
        const std::optional<std::string> stored = latest(*m_dist, c.storedAs ? c.storedAs : type.c_str());
        EXPECT_EQ(stored.has_value(), c.storedAs != nullptr) << c.name;
    }
    EXPECT_EQ(latest(*m_dist, "#SK2")->substr(4, 4), "#SK2");

    arrive(qrxtest::makeSpo(unusable));
    EXPECT_EQ(latest(*m_dist, "#SPO"), qrxtest::makeSpo({})); // the usable one stays

    EXPECT_EQ(m_mainApp.receive(), cases.front().dgm);
    EXPECT_EQ(m_mainApp.receive(), cases.back().dgm);
    EXPECT_FALSE(m_mainApp.receive(200ms));
    EXPECT_EQ(m_numDisp.receive(), qrxtest::makeGeneric("#XXX"));
    EXPECT_TRUE(m_module.items().empty());
}

TEST_F(Mode0Test, SingleFanProductsOnceASecond)
{
    LoopbackUdpListener edge(CDepthProducts::EDGE_PORT);
    LoopbackUdpListener depth(CDepthProducts::DEPTH_PORT);
    LoopbackUdpListener copy(CDepthProducts::DEPTH_COPY_PORT);
    startDistributor(0);
    const FanFixture fan;

    EXPECT_EQ(arrive(fan.mrz, fan.record), 0);
    EXPECT_EQ(m_module.items(), (Items{{"$DPT0", kDptVL}, {"$DBS0", kDbsVL}, {"$VLORV_31", kVlorvSingle}}));
    EXPECT_EQ(depth.receive(), kDptVL);
    EXPECT_EQ(depth.receive(), kDbsVL);
    EXPECT_EQ(copy.receive(), kDptVL);
    EXPECT_EQ(edge.receive("$VLORV", 5s), kVlorvSingle);
    EXPECT_EQ(latest(*m_dist, "#MRZ"), fan.mrz);

    FanValues next;
    next.ping = 8;
    const FanFixture nextFan(next);
    EXPECT_EQ(arrive(nextFan.mrz, nextFan.record), 0); // within the second: stored, no products
    EXPECT_EQ(m_module.items().size(), 3u);
    EXPECT_EQ(latest(*m_dist, "#MRZ"), nextFan.mrz);
}

TEST_F(Mode0Test, PartitionedMrzIgnoredWhilePartitionedLogging)
{
    startDistributor(0);
    m_dist->setPartitionedLogging(true);
    FanFixture part;
    qrxtest::putU16(part.mrz, vlall::OFS_NUM_OF_DGMS, 3);
    EXPECT_EQ(arrive(part.mrz, part.record), 0);
    EXPECT_FALSE(latest(*m_dist, "#MRZ"));
    const FanFixture whole;
    EXPECT_EQ(arrive(whole.mrz, whole.record), 0);
    EXPECT_EQ(latest(*m_dist, "#MRZ"), whole.mrz);
    EXPECT_EQ(m_module.items().size(), 3u); // the whole one's products only
}

// Every "#MRZ" of mode 0 goes whole to the gateway on the main application's address, under the
// survey name; an error answer with JSON raises the alert as "HQRX". sendMessageMainApp returns
// before the gateway answers.
TEST_F(Mode0Test, EveryMrzGoesWholeToTheGateway)
{
    qrxtest::AlertListener alerts(MessageSystem::kAlertPort);
    ASSERT_TRUE(alerts.bound());
    startDistributor(0);
    const FanFixture fan;
    m_gateway.script({qrxtest::HttpTestServer::Answer::Hang});
    EXPECT_EQ(m_dist->sendMessageMainApp(QByteArray("#MRZ held"), CDataDistributor::PROTOCOL_GATEWAY), 0);
    ASSERT_TRUE(qrxtest::waitFor([&] { return m_gateway.requestCount() == 1; }));
    m_gateway.setErrorBody("{\"error\":\"no grid\"}");
    m_gateway.script({qrxtest::HttpTestServer::Answer::ServerError});
    EXPECT_EQ(arrive(fan.mrz, fan.record), 0);
    const std::optional<std::string> alert = qrxtest::nextAlert(alerts);
    ASSERT_TRUE(alert);
    const std::string text = "HQRX(SURVEY) error response from Gateway: gridbuilder/depthdata({\"error\":\"no grid\"})";
    EXPECT_EQ(*alert, qrxtest::expectedAlert(text, *alert));
    const std::vector<qrxtest::HttpTestServer::tagRequest> requests = m_gateway.requests();
    ASSERT_EQ(requests.size(), 2u) << "the held one and the #MRZ";
    EXPECT_EQ(requests[1].path, "/v1/orvgridengine/api/gridbuilder/depthdata");
    EXPECT_EQ(qrxtest::missionId(requests[1].query), std::optional<std::string>("SURVEY"));
    EXPECT_EQ(requests[1].body, fan.mrz);
    m_dist.reset(); // the held upload ends with it, without an alert
    MessageSystem::destroyInstance();
}

// Fan 1 arrives first and waits; its partner completes the pair: fan 1 is the buffered "#MRZ",
// both fans get depth sentences and the pair one combined summary.
TEST_F(Mode0Test, DualHeadPairsFansAndSendsBoth)
{
    LoopbackUdpListener depth(CDepthProducts::DEPTH_PORT);
    startDistributor(0);
    FanValues firstValues;
    firstValues.heads = 2;
    const FanFixture fan0(firstValues), fan1(secondFan());

    EXPECT_EQ(arrive(fan1.mrz, fan1.record), 0);
    EXPECT_TRUE(m_module.items().empty());
    EXPECT_FALSE(latest(*m_dist, "#MRZ"));
    EXPECT_EQ(arrive(fan0.mrz, fan0.record), 0);
    EXPECT_TRUE(m_dist->isDualHead());
    EXPECT_EQ(latest(*m_dist, "#MRZ"), fan1.mrz);
    const Items items = m_module.items();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0], (std::pair<std::string, std::string>{"$DPT0", kDptVL}));
    EXPECT_EQ(items[1].first, "$DBS0");
    EXPECT_EQ(items[2], (std::pair<std::string, std::string>{"$DPT1", "$VLDPT,21.75,4.50,12000.0*6B\r\n"}));
    EXPECT_EQ(items[3].first, "$DBS1");
    EXPECT_EQ(items[4], (std::pair<std::string, std::string>{"$VLORV_31", kVlorvPair}));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(depth.receive()) << i;
}

// The mode-0 "#MND": the header, the time of the "#SCL", processing and logging mode 0, the ping
// summary of the buffered "#MRZ", the fan block with the sound speed at the transducer depth,
// the "#SDE" block and the position presence.
TEST_F(Mode0Test, MndRecordGoldenBytes)
{
    startDistributor(0);
    qrxtest::DgmHeaderSpec sclHeader;
    sclHeader.timeSec = 1234;
    sclHeader.timeNanoSec = 5678;
    const std::string scl = qrxtest::makeGeneric("#SCL", sclHeader);
    const std::string sde = qrxtest::makeGeneric("#SDE", {}, 100);
    const std::string svp = qrxtest::makeSvp({{0.0f, 1500.0f}, {10.0f, 1480.0f}});
    FanValues values;
    values.limitDepth = 100.0f;
    FanFixture fan(values);
    qrxtest::MrzSpec spec;
    qrxtest::MrzLayout layout;
    qrxtest::makeMrz(spec, &layout); // the fixture's layout
    for (std::size_t i = 2; i < 152; ++i)
        if (i < 92 || i >= 112) // leave the sizes the parts are found by and the depths read
            fan.mrz[layout.pingInfo + i] = char(i * 3 + 1);
    for (const std::string* dgm : {&scl, &sde, &svp})
        arrive(*dgm);
    arrive(fan.mrz, fan.record);

    m_dist->reportTimeoutNewFmt();
    const std::optional<std::string> mnd = m_numDisp.receive();
    ASSERT_TRUE(mnd);

    std::string expected(CMndRecord::SIZE, '\0');
    qrxtest::putU32(expected, 0, CMndRecord::SIZE);
    expected.replace(4, 4, "#MND");
    qrxtest::putU32(expected, 12, 1234);
    qrxtest::putU32(expected, 16, 5678);
    expected[28] = 1;
    expected.replace(32, 144, fan.mrz, layout.pingInfo, 144);
    expected.replace(176, 8, fan.mrz, layout.pingInfo + 144, 8);
    expected[184] = 1;
    expected.replace(186, 8, fan.mrz, 24, 8);
    expected.replace(194, 4, fan.mrz, 32, 4);
    expected[1084] = 1;
    expected.replace(1088, 68, fan.record);
    qrxtest::putF32(expected, 1128, 1491.0f); // 1500 - 20 x 4.5 / 10
    expected[1260] = 1;
    expected.replace(1264, 92, sde, 0, 92);
    expected[1356] = 1;
    expected.replace(1360, 32, fan.mrz, layout.rxInfo, 32);
    ASSERT_EQ(mnd->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(int(std::uint8_t((*mnd)[i])), int(std::uint8_t(expected[i]))) << "byte " << i;
}

// The tick's fan block comes from the engine's fan record, and so does the "#MRZ" age limit:
// (limit depth x 1.5 + 2) s once a tick has run, 20 s before.
TEST_F(Mode0Test, MrzAgeLimitFromTheFanRecord)
{
    startDistributor(0);
    FanValues values;
    values.limitDepth = 100.0f; // 152 s
    const FanFixture fan(values);
    arrive(fan.mrz, fan.record);
    m_dist->reportTimeoutNewFmt();
    const std::optional<std::string> mnd = m_numDisp.receive();
    ASSERT_TRUE(mnd);
    EXPECT_EQ(mnd->substr(1088, 40), fan.record.substr(0, 40));
    EXPECT_EQ(mnd->substr(1132, 24), fan.record.substr(44, 24)) << "around the sound speed at 1128";
    m_nowMs += 152000;
    m_dist->cleanBufferNewFmt();
    EXPECT_EQ(latest(*m_dist, "#MRZ"), fan.mrz) << "at the limit";
    m_nowMs += 1;
    m_dist->cleanBufferNewFmt();
    EXPECT_FALSE(latest(*m_dist, "#MRZ"));
}

// Dual head through the distributor: the pair's fan records combined in the fan block, the
// second fan's ping-information value at 56, and the age limit from the larger limit depth.
TEST_F(Mode0Test, DualHeadMndThroughTheDistributor)
{
    startDistributor(0);
    FanValues firstValues;
    firstValues.heads = 2;
    firstValues.limitDepth = 10.0f;
    firstValues.meanValue = 2.0f;
    FanValues secondValues = secondFan();
    secondValues.limitDepth = 100.0f;
    secondValues.meanValue = 4.0f;
    secondValues.stbd = 7.5f;
    const FanFixture fan0(firstValues);
    FanFixture fan1(secondValues);
    qrxtest::MrzLayout layout;
    qrxtest::makeMrz({}, &layout);
    qrxtest::putF32(fan1.mrz, layout.pingInfo + mndmode0::PING_INFO_SECOND_FAN, 77.25f);
    arrive(fan1.mrz, fan1.record);
    arrive(fan0.mrz, fan0.record);
    ASSERT_EQ(latest(*m_dist, "#MRZ"), fan1.mrz);

    m_dist->reportTimeoutNewFmt();
    const std::optional<std::string> mnd = m_numDisp.receive();
    ASSERT_TRUE(mnd);
    const char* r = mnd->data();
    EXPECT_EQ(vlall::readLE<std::int32_t>(r + 1088 + 12), 256 + 200);
    EXPECT_EQ(vlall::readLE<std::int32_t>(r + 1088 + 16), 250 + 190);
    EXPECT_EQ(vlall::readLE<float>(r + 1088), (25.5f + 26.5f) / 2);
    EXPECT_EQ(vlall::readLE<float>(r + 1088 + 44), 3.0f);
    EXPECT_EQ(vlall::readLE<float>(r + 1088 + 36), 7.5f);
    EXPECT_EQ(vlall::readLE<float>(r + 1088 + 32), 40.5f) << "from fan 0";
    EXPECT_EQ(vlall::readLE<float>(r + 32 + mndmode0::PING_INFO_SECOND_FAN), 77.25f);
    for (std::size_t presence : {28, 184, 1084, 1356})
        EXPECT_EQ(r[presence], 1) << presence;
    m_nowMs += 152000;
    m_dist->cleanBufferNewFmt();
    EXPECT_TRUE(latest(*m_dist, "#MRZ")) << "the larger limit depth holds";
    m_nowMs += 1;
    m_dist->cleanBufferNewFmt();
    EXPECT_FALSE(latest(*m_dist, "#MRZ"));
}

// The PD tick's body: single head, at most every 500 ms unless the ping repeats; a repeated fan
// is not built again.
TEST_F(Mode0Test, TimedPingDisplaySingleHead)
{
    startDistributor(1);
    sendTimedPingDisplay(*m_dist); // nothing buffered: nothing sent
    m_dist->bufferDatagram(DgmView(mrzOfPing(1)));
    sendTimedPingDisplay(*m_dist);
    sendTimedPingDisplay(*m_dist); // the same fan: not built twice
    m_nowMs += 100;
    m_dist->bufferDatagram(DgmView(mrzOfPing(2)));
    sendTimedPingDisplay(*m_dist); // 100 ms later, another ping: waits
    m_nowMs += 400;
    sendTimedPingDisplay(*m_dist);

    expectPingDisplays({1, 2});
}

// The arrival path's "#MPD" and the PD tick's are built from one record of the fan built last:
// the fan one path has just sent does not go out again from the other.
TEST_F(Mode0Test, ArrivalAndTimedPingDisplayNeverSendOneFanTwice)
{
    startDistributor(1);
    auto liveArrival = [&](const std::string& dgm)
    {
        auto* copy = new char[dgm.size()];
        std::memcpy(copy, dgm.data(), dgm.size());
        CORVSignal signal(VXX_RANGE_AND_DEPTH, copy, int(dgm.size()));
        EXPECT_EQ(m_dist->datagramArrived(&signal), 0);
        signal.freeData();
    };
    liveArrival(mrzOfPing(5)); // sent, and the buffered "#MRZ"
    sendTimedPingDisplay(*m_dist);
    m_nowMs += 500;
    m_dist->bufferDatagram(DgmView(mrzOfPing(6)));
    sendTimedPingDisplay(*m_dist); // sent
    m_nowMs += 500;
    liveArrival(mrzOfPing(6));

    expectPingDisplays({5, 6});
}

TEST_F(Mode0Test, TimedPingDisplayDualHeadSendsBothFans)
{
    startDistributor(1);
    FanValues firstValues;
    firstValues.heads = 2;
    const FanFixture fan0(firstValues), fan1(secondFan());
    arrive(fan0.mrz, fan0.record);
    arrive(fan1.mrz, fan1.record);
    sendTimedPingDisplay(*m_dist);
    for (int fanIndex : {0, 1})
    {
        const std::optional<std::string> mpd = m_mainApp.receive();
        ASSERT_TRUE(mpd);
        EXPECT_EQ(mpd->substr(4, 4), "#MPD");
        EXPECT_EQ(int(std::uint8_t((*mpd)[25])), fanIndex);
    }
}

TEST_F(Mode0Test, XyzTaskHandsPointsToTheMainObjectWhileEnabled)
{
    startDistributor(0);
    m_engine.addBeam({1.0, 2.0, 3.0});
    m_engine.addBeam({4.0, 5.0, 6.0, beamrec::REJECTED});
    EXPECT_EQ(m_dist->startXyzTask(), 0);
    EXPECT_EQ(m_dist->startXyzTask(), 0); // waits for the first: switched off, neither sent anything
    EXPECT_TRUE(m_module.items().empty());

    setXyzCollectionEnabled(true);
    m_dist->startXyzTask();
    ASSERT_TRUE(qrxtest::waitFor([&] { return !m_module.items().empty(); }));
    const auto item = m_module.items().front();
    EXPECT_EQ(item.first, "XYZ");
    ASSERT_EQ(item.second.size(), 3 * sizeof(double));
    double xyz[3];
    std::memcpy(xyz, item.second.data(), sizeof(xyz));
    EXPECT_EQ(xyz[2], 3.0);
}

} // namespace
