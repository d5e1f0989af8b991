#pragma once

#include "pulink/SocketConf.h"

#include <string>
#include <vector>

// What one run of the processing-unit link listens on, as the controller reads it from the
// tokens and the suite database.
struct tagPuLinkConfig
{
    bool tcp = false;
    std::string multicastAddress; // UDP: the group
    int basePort = 0;             // UDP: P
    int multiSocket = 0;          // UDP: 1 = P, P+1 and P+2
    std::string puAddress;        // TCP: the processing unit
    std::string slaveAddress;     // the second processing unit; empty when there is none
    int model = 0;                // the sounder filter of every socket
    int serial = 0;
    // The suite's link record of this process: its registered pid and its name.
    int processId = 0;
    std::string processName;

    bool dualPu() const { return !slaveAddress.empty(); }
};

// One socket of a run: its configuration, the protocol of CPUSocketInterf and its queue.
struct tagPuSocketPlan
{
    ua::common::SocketConf conf;
    int protocol = 0;
    int queue = 0;
    bool secondUnit = false; // one of the second processing unit's sockets
};

// The fixed ports of the processing unit's TCP server.
constexpr int PU_TCP_PORT_MRZ = 13130;

// The link is TCP when QRX_PU_TCP is 1, or when any of QRX_MRZ_TCP, QRX_WCOL_TCP and
// QRX_MISC_TCP is non-zero.
bool puLinkIsTcp(int puTcp, int mrzTcp, int wcolTcp, int miscTcp);

// The sockets of a run, in the order they are opened:
//   TCP: puAddress 13130 -> 1, 13131 -> 2, 13132 -> 3; slave 13131 -> 4, 13132 -> 5.
//   UDP: P -> 1 (P+1 -> 2, P+2 -> 3 with multiSocket 1); with a slave P+100 -> 4 (P+101 -> 5).
// A UDP port that would be 0 or leave the 16-bit range refuses the whole run: false, with the
// reason in `error` (no wrap-around onto somebody else's port).
bool planPuSockets(const tagPuLinkConfig& config, std::vector<tagPuSocketPlan>& plan, std::string& error);
