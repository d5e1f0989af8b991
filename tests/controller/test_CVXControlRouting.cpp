#include "tests/controller/ControllerTestSupport.h"

#include "controller/CQDatagram.h"
#include "controller/ControllerSignalIds.h"
#include "controller/RoutingTables.h"
#include "fsm/CFsmTimeSignal.h"
#include "tests/support/DatagramBuilder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace ctltest;

const int32_t SOCKET_IDS[] = {sendsock::GUI_STATE, sendsock::EDGE, sendsock::MAIN_APP, sendsock::DISTRIBUTION,
                              sendsock::ALERT};

// A controller with its five send sockets on listeners of their own and the database's routes.
class Routing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_suite.writeTokens({});
        m_control = std::make_unique<TestControl>();
        m_control->createIoContexts();
        for (int32_t id : SOCKET_IDS)
        {
            m_listeners[id] = std::make_unique<UdpListener>();
            m_control->openSendSocket(id, m_listeners[id]->port());
        }
        m_control->fillRoutes();
    }

    // Nothing further arrives at any listener within a short while.
    void expectSilence()
    {
        for (auto& [id, listener] : m_listeners)
            EXPECT_FALSE(listener->receive(std::chrono::milliseconds(100))) << "socket " << id;
    }

    TempSuite m_suite;
    std::unique_ptr<TestControl> m_control;
    std::map<int32_t, std::unique_ptr<UdpListener>> m_listeners;
};

struct RouteCase
{
    const char* name;
    int eventId;
    std::vector<int32_t> sockets; // in routing-table order
};

void PrintTo(const RouteCase& c, std::ostream* os)
{
    *os << c.name;
}

class RoutingTable : public Routing, public ::testing::WithParamInterface<RouteCase>
{
};

TEST_P(RoutingTable, TextReachesEverySocketOfItsRoutes)
{
    const RouteCase& c = GetParam();
    const std::string text = "$VLORV," + std::to_string(c.eventId) + ",payload\n\r";
    m_control->routeText(c.eventId, text);
    for (int32_t socket : c.sockets)
    {
        const std::optional<std::string> got = m_listeners[socket]->receive();
        ASSERT_TRUE(got) << "socket " << socket;
        EXPECT_EQ(*got, text);
    }
    expectSilence();
}

INSTANTIATE_TEST_SUITE_P(
    TwelveRoutes, RoutingTable,
    ::testing::Values(RouteCase{"loggingState", 50004, {sendsock::GUI_STATE}},
                      RouteCase{"command39", 50039, {sendsock::GUI_STATE}},
                      RouteCase{"command48", 50048, {sendsock::GUI_STATE}},
                      RouteCase{"fileSizes", 50751, {sendsock::EDGE}},
                      RouteCase{"diskReport", 50753, {sendsock::EDGE}},
                      RouteCase{"positionRecord", 81, {sendsock::EDGE, sendsock::ALERT}},
                      RouteCase{"runtimeParameters", 52019, {sendsock::EDGE}},
                      RouteCase{"lineStarted", 50001, {sendsock::MAIN_APP}},
                      RouteCase{"surveyChanged", 50006, {sendsock::MAIN_APP}},
                      RouteCase{"pingStopped", 50007, {sendsock::MAIN_APP}},
                      RouteCase{"defaultFile", 50025, {sendsock::MAIN_APP}},
                      RouteCase{"noRoute", VXX_RANGE_AND_DEPTH, {}}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST_F(Routing, RepeatedDatabaseReadKeepsTwelveRoutes)
{
    EXPECT_EQ(m_control->routes().size(), 12u);
    m_control->fillRoutes();
    EXPECT_EQ(m_control->routes().size(), 12u);
    m_control->routeText(qrxsig::VLORV_4, "$VLORV,4,0\n\r");
    EXPECT_TRUE(m_listeners[sendsock::GUI_STATE]->receive());
    expectSilence();
}

TEST_F(Routing, PositionRecordOfAKnownFixGoesToBothPorts)
{
    qrxtest::SpoSpec spec;
    spec.header.echoSounderId = 641;
    spec.header.timeSec = 1668170096;
    spec.latitude_deg = 59.5;
    spec.longitude_deg = 10.25;
    const std::string spo = qrxtest::makeSpo(spec);
    std::unique_ptr<char[]> bytes(new char[spo.size()]);
    spo.copy(bytes.get(), spo.size());
    const CORVSignal signal(VXX_POSITION, m_control.get(), std::move(bytes), static_cast<int>(spo.size()));

    m_control->m_iSerialNumber = 40;
    m_control->makeQDatagram(signal, 0.0, 0.0, true);

    // Until start-up has read the settings, the Vessel ID is "default".
    CQDatagram::tagSource source;
    source.serialNumber = 40;
    source.vesselId = "default";
    source.standard = true;
    const std::string expected = CQDatagram::build(spo.data(), spo.size(), source);
    ASSERT_EQ(expected.size(), CQDatagram::FIXED_SIZE + 7);
    for (int32_t socket : {sendsock::EDGE, sendsock::ALERT})
    {
        const std::optional<std::string> got = m_listeners[socket]->receive();
        ASSERT_TRUE(got) << "socket " << socket;
        EXPECT_EQ(*got, expected);
    }
}

TEST_F(Routing, TimerExpiryIsSentToTheSocketOfItsKey)
{
    const std::string text = "$VLORV,4,1\n\r";
    char* data = new char[text.size()];
    text.copy(data, text.size());
    CFsmTimeSignal timer(_TIMEOUT, qrxsig::VLORV_4, 0, data, static_cast<int>(text.size()));
    timer.setUserKey(sendsock::MAIN_APP);
    auto* signal = new CORVSignal(timer);
    m_control->routeSignal(signal);
    EXPECT_EQ(signal, nullptr);
    const std::optional<std::string> got = m_listeners[sendsock::MAIN_APP]->receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, text);
    expectSilence();
}

// A socket that cannot send (destination port 0) and one that is missing lose only their own
// route; the other route of the same signal still goes.
TEST(RoutingFailures, FailedSendLosesOnlyItsRoute)
{
    TempSuite suite;
    suite.writeTokens({});
    TestControl control;
    control.createIoContexts();
    UdpListener alert;
    control.openSendSocket(sendsock::EDGE, 0);
    control.openSendSocket(sendsock::ALERT, alert.port());
    control.fillRoutes();

    control.routeText(qrxsig::Q_DATAGRAM, "record");
    const std::optional<std::string> got = alert.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "record");

    // Socket 1003 was never opened: the logging state has nowhere to go, and nothing breaks.
    control.routeText(qrxsig::VLORV_4, "$VLORV,4,0\n\r");
    control.routeText(qrxsig::Q_DATAGRAM, "again");
    const std::optional<std::string> again = alert.receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, "again");
}

TEST(RoutingFailures, SignalWithoutDataIsRoutedAsEmptyText)
{
    TempSuite suite;
    suite.writeTokens({});
    TestControl control;
    control.createIoContexts();
    UdpListener gui;
    control.openSendSocket(sendsock::GUI_STATE, gui.port());
    control.fillRoutes();
    auto* signal = new CORVSignal(qrxsig::VLORV_39, &control, nullptr, 0);
    control.routeSignal(signal);
    EXPECT_EQ(signal, nullptr);
    const std::optional<std::string> got = gui.receive();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->empty());
}

} // namespace
