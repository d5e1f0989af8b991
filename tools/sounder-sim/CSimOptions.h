#pragma once

#include <string>
#include <vector>

// Command line of sounder-sim.
struct tagSimOptions
{
    int model = 611;
    int serial = 40;
    double rateMBps = 10; // 0: as fast as it can
    double durationSec = 10;
    std::size_t dgmSize = 8972;
    // UDP
    std::string udpAddress = "127.0.0.1";
    int udpPort = 0;
    int udpSockets = 1;
    int threads = 1; // UDP sending threads
    bool segment = false; // UDP segmentation offload
    std::string multicastIf = "127.0.0.1";
    int multicastTtl = 0;
    // TCP server
    std::vector<int> tcpPorts;
    std::string tcpAddress = "127.0.0.1";
    double acceptTimeoutSec = 60;
    // Records
    std::string recordFile;     // as the link posts them: "#MRZ"/"#MST" joined, the rest as sent
    std::string recordSentFile; // exactly the bytes sent, datagram after datagram
    std::string fingerprintFile; // a fingerprint of each datagram as the link posts them
};

// Parses argv; throws std::invalid_argument with the reason for a bad command line.
// Returns false when only the usage was asked for (it is printed).
bool parseSimOptions(int argc, char** argv, tagSimOptions& options);
