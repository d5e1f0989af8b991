#include "pulink/PuLinkPlan.h"

#include "pulink/CPUSocketInterf.h"

namespace
{
using ua::common::SocketConf;

tagPuSocketPlan socket(int kind, const std::string& address, int port, int queue, bool secondUnit)
{
    tagPuSocketPlan entry;
    entry.conf.kind = kind;
    entry.conf.port = port;
    entry.conf.address = address;
    entry.protocol = kind == SocketConf::KIND_TCP ? CPUSocketInterf::PROTOCOL_TCP : CPUSocketInterf::PROTOCOL_UDP;
    entry.queue = queue;
    entry.secondUnit = secondUnit;
    return entry;
}

void planTcp(const tagPuLinkConfig& config, std::vector<tagPuSocketPlan>& plan)
{
    for (int i = 0; i < 3; ++i)
        plan.push_back(socket(SocketConf::KIND_TCP, config.puAddress, PU_TCP_PORT_MRZ + i, 1 + i, false));
    if (config.dualPu())
        for (int i = 1; i < 3; ++i)
            plan.push_back(socket(SocketConf::KIND_TCP, config.slaveAddress, PU_TCP_PORT_MRZ + i, 3 + i, true));
}

void planUdp(const tagPuLinkConfig& config, std::vector<tagPuSocketPlan>& plan)
{
    const int perUnit = config.multiSocket == 1 ? 3 : 1;
    for (int i = 0; i < perUnit; ++i)
        plan.push_back(socket(SocketConf::KIND_UDP, config.multicastAddress, config.basePort + i, 1 + i, false));
    if (config.dualPu())
        for (int i = 0; i < perUnit && i < 2; ++i)
            plan.push_back(socket(SocketConf::KIND_UDP, config.multicastAddress, config.basePort + 100 + i, 4 + i, true));
}
} // namespace

bool puLinkIsTcp(int puTcp, int mrzTcp, int wcolTcp, int miscTcp)
{
    return puTcp == 1 || mrzTcp != 0 || wcolTcp != 0 || miscTcp != 0;
}

bool planPuSockets(const tagPuLinkConfig& config, std::vector<tagPuSocketPlan>& plan, std::string& error)
{
    plan.clear();
    if (config.tcp)
    {
        planTcp(config, plan);
        return true;
    }
    planUdp(config, plan);
    for (const tagPuSocketPlan& entry : plan)
    {
        if (entry.conf.port >= 1 && entry.conf.port <= 65535)
            continue;
        error = "Multicast port " + std::to_string(config.basePort) + " gives port " + std::to_string(entry.conf.port) +
                " for queue " + std::to_string(entry.queue) + ", outside 1 to 65535: no processing-unit data is received";
        plan.clear();
        return false;
    }
    return true;
}
