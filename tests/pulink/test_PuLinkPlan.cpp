#include "pulink/CPUSocketInterf.h"
#include "pulink/PuLinkPlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using ua::common::SocketConf;

// One planned socket as "address:port>queue", "/2" marking the second unit's.
std::vector<std::string> describe(const std::vector<tagPuSocketPlan>& plan, int expectedKind)
{
    std::vector<std::string> out;
    for (const tagPuSocketPlan& entry : plan)
    {
        EXPECT_EQ(entry.conf.kind, expectedKind);
        EXPECT_EQ(entry.protocol, expectedKind == SocketConf::KIND_TCP ? CPUSocketInterf::PROTOCOL_TCP
                                                                       : CPUSocketInterf::PROTOCOL_UDP);
        out.push_back(entry.conf.toString() + ">" + std::to_string(entry.queue) + (entry.secondUnit ? "/2" : ""));
    }
    return out;
}

tagPuLinkConfig udp(int port, int multiSocket, const std::string& slave = "")
{
    tagPuLinkConfig config;
    config.multicastAddress = "239.1.2.3";
    config.basePort = port;
    config.multiSocket = multiSocket;
    config.puAddress = "10.0.0.5";
    config.slaveAddress = slave;
    return config;
}

struct PlanCase
{
    const char* name;
    tagPuLinkConfig config;
    std::vector<std::string> sockets;
};

TEST(PuLinkPlan, PortsAndQueuesOfEachVariant)
{
    tagPuLinkConfig tcp = udp(5000, 1);
    tcp.tcp = true;
    tagPuLinkConfig tcpDual = tcp;
    tcpDual.slaveAddress = "10.0.0.6";
    const std::vector<PlanCase> cases = {
        {"tcp", tcp, {"10.0.0.5:13130>1", "10.0.0.5:13131>2", "10.0.0.5:13132>3"}},
        {"tcp dual",
         tcpDual,
         {"10.0.0.5:13130>1", "10.0.0.5:13131>2", "10.0.0.5:13132>3", "10.0.0.6:13131>4/2", "10.0.0.6:13132>5/2"}},
        {"udp single", udp(5000, 0), {"239.1.2.3:5000>1"}},
        {"udp multisocket other than 1 is single", udp(5000, 2), {"239.1.2.3:5000>1"}},
        {"udp single dual", udp(5000, 0, "10.0.0.6"), {"239.1.2.3:5000>1", "239.1.2.3:5100>4/2"}},
        {"udp multi", udp(5000, 1), {"239.1.2.3:5000>1", "239.1.2.3:5001>2", "239.1.2.3:5002>3"}},
        {"udp multi dual",
         udp(5000, 1, "10.0.0.6"),
         {"239.1.2.3:5000>1", "239.1.2.3:5001>2", "239.1.2.3:5002>3", "239.1.2.3:5100>4/2", "239.1.2.3:5101>5/2"}},
        {"udp highest ports", udp(65433, 1, "x"),
         {"239.1.2.3:65433>1", "239.1.2.3:65434>2", "239.1.2.3:65435>3", "239.1.2.3:65533>4/2",
          "239.1.2.3:65534>5/2"}},
        {"udp single at the top", udp(65535, 0), {"239.1.2.3:65535>1"}},
    };
    for (const PlanCase& c : cases)
    {
        std::vector<tagPuSocketPlan> plan;
        std::string error;
        ASSERT_TRUE(planPuSockets(c.config, plan, error)) << c.name << ": " << error;
        EXPECT_EQ(describe(plan, c.config.tcp ? SocketConf::KIND_TCP : SocketConf::KIND_UDP), c.sockets) << c.name;
    }
}

// A port that would wrap around or be 0 refuses the whole run rather than listen elsewhere.
TEST(PuLinkPlan, PortOutsideTheRangeIsRefused)
{
    struct Refused
    {
        tagPuLinkConfig config;
        const char* port; // the offending port in the reason
    };
    const std::vector<Refused> cases = {
        {udp(0, 0), "port 0 "},
        {udp(-3, 0), "port -3 "},
        {udp(70000, 0), "port 70000 "},
        {udp(65534, 1), "port 65536 "},
        {udp(65436, 0, "x"), "port 65536 "},
        {udp(65435, 1, "x"), "port 65536 "},
        {udp(65535 - 2 * 65536, 0), "port -65537 "},
    };
    for (const Refused& c : cases)
    {
        std::vector<tagPuSocketPlan> plan{tagPuSocketPlan{}};
        std::string error;
        EXPECT_FALSE(planPuSockets(c.config, plan, error)) << c.config.basePort;
        EXPECT_TRUE(plan.empty());
        EXPECT_NE(error.find(c.port), std::string::npos) << error;
        EXPECT_NE(error.find("Multicast port " + std::to_string(c.config.basePort)), std::string::npos) << error;
    }
}

TEST(PuLinkPlan, TcpDecision)
{
    struct Tokens
    {
        int pu, mrz, wcol, misc;
        bool tcp;
    };
    for (const Tokens& t : std::vector<Tokens>{{0, 0, 0, 0, false},
                                               {1, 0, 0, 0, true},
                                               {2, 0, 0, 0, false},
                                               {0, 1, 0, 0, true},
                                               {0, 0, 1, 0, true},
                                               {0, 0, 0, -1, true},
                                               {2, 0, 0, 3, true}})
        EXPECT_EQ(puLinkIsTcp(t.pu, t.mrz, t.wcol, t.misc), t.tcp) << t.pu << t.mrz << t.wcol << t.misc;
}
} // namespace
