#include "CSimOptions.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace
{
const char* const kUsage =
    "Usage: sounder-sim [options]\n"
    "Streams a processing unit's datagram mix: #MRZ pings (partitioned to the datagram size), #MWC\n"
    "water column, #SKM at 100 Hz, #SPO at 1 Hz, #IIP/#IOP every 20 s, #SVP every 60 s.\n"
    "  --model N            model code (echoSounderID), default 611\n"
    "  --serial N           serial number (systemID), default 40\n"
    "  --rate MBPS          rate in MB/s (10^6 bytes); 0 or 'max' as fast as it can; default 10\n"
    "  --duration S         seconds to stream, default 10\n"
    "  --dgm-size N         largest datagram on the wire, 1300 to 65507, default 8972\n"
    "  --udp ADDR           UDP to a unicast address or multicast group, default 127.0.0.1\n"
    "  --port P             UDP base port (required for UDP)\n"
    "  --sockets 1|3        one socket on P, or P (#MRZ), P+1 (#MWC), P+2 (the rest); default 1\n"
    "  --threads N          UDP sending threads, 1 to 3, each with sockets of its own; #MRZ, #MWC\n"
    "                       and the rest go out of threads 1, 2, 3 (modulo N), so each type keeps\n"
    "                       its order; default 1\n"
    "  --segment            UDP: a run of equal-sized datagrams goes to the kernel in one send that\n"
    "                       it cuts into those datagrams (segmentation offload): the same datagrams\n"
    "                       arrive at a fraction of the sending cost\n"
    "  --mcast-if ADDR      interface of multicast sends, default 127.0.0.1 (loop-back on)\n"
    "  --mcast-ttl N        multicast TTL, default 0 (stays on this machine)\n"
    "  --tcp P[,P,P]        TCP server on these ports instead of UDP (0: any free port); prints\n"
    "                       'LISTENING <port>' per port and waits for a client on each\n"
    "  --tcp-address ADDR   address the TCP server listens on, default 127.0.0.1\n"
    "  --accept-timeout S   seconds to wait for the TCP clients, default 60\n"
    "  --record FILE        writes the datagrams as the link posts them (#MRZ/#MST joined, the rest\n"
    "                       as sent), concatenated\n"
    "  --record-sent FILE   writes exactly the bytes sent, datagram after datagram\n"
    "  --fingerprints FILE  writes a 16-byte fingerprint (type, size, hash) of each datagram as the\n"
    "                       link posts them, instead of its bytes\n"
    "At the end it prints what it sent and one line 'SENT wire_datagrams=.. wire_bytes=.. signals=..\n"
    "signal_bytes=.. failed=.. seconds=..' (signals: the datagrams the link posts).\n";

double number(const std::string& option, const char* text)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (!text[0] || *end != '\0' || value < 0)
        throw std::invalid_argument(option + ": not a non-negative number: " + text);
    return value;
}

int integer(const std::string& option, const char* text, int low, int high)
{
    const double value = number(option, text);
    if (value != static_cast<int>(value) || value < low || value > high)
        throw std::invalid_argument(option + ": not a whole number from " + std::to_string(low) + " to " +
                                    std::to_string(high) + ": " + text);
    return static_cast<int>(value);
}

std::vector<int> ports(const char* text)
{
    std::vector<int> list;
    std::string item;
    for (const char* p = text;; ++p)
    {
        if (*p == ',' || *p == '\0')
        {
            list.push_back(integer("--tcp", item.c_str(), 0, 65535));
            item.clear();
            if (*p == '\0')
                break;
            continue;
        }
        item += *p;
    }
    if (list.size() != 1 && list.size() != 3)
        throw std::invalid_argument("--tcp: give one or three ports");
    return list;
}
} // namespace

bool parseSimOptions(int argc, char** argv, tagSimOptions& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h")
        {
            std::fputs(kUsage, stdout);
            return false;
        }
        if (option == "--segment")
        {
            o.segment = true;
            continue;
        }
        if (i + 1 >= argc)
            throw std::invalid_argument(option + ": value missing (see --help)");
        const char* value = argv[++i];
        if (option == "--model")
            o.model = integer(option, value, 0, 65535);
        else if (option == "--serial")
            o.serial = integer(option, value, 0, 255);
        else if (option == "--rate")
            o.rateMBps = std::string(value) == "max" ? 0 : number(option, value);
        else if (option == "--duration")
            o.durationSec = number(option, value);
        else if (option == "--dgm-size")
            o.dgmSize = static_cast<std::size_t>(integer(option, value, 1300, 65507));
        else if (option == "--udp")
            o.udpAddress = value;
        else if (option == "--port")
            o.udpPort = integer(option, value, 1, 65533);
        else if (option == "--sockets")
            o.udpSockets = integer(option, value, 1, 3);
        else if (option == "--threads")
            o.threads = integer(option, value, 1, 3);
        else if (option == "--mcast-if")
            o.multicastIf = value;
        else if (option == "--mcast-ttl")
            o.multicastTtl = integer(option, value, 0, 255);
        else if (option == "--tcp")
            o.tcpPorts = ports(value);
        else if (option == "--tcp-address")
            o.tcpAddress = value;
        else if (option == "--accept-timeout")
            o.acceptTimeoutSec = number(option, value);
        else if (option == "--record")
            o.recordFile = value;
        else if (option == "--record-sent")
            o.recordSentFile = value;
        else if (option == "--fingerprints")
            o.fingerprintFile = value;
        else
            throw std::invalid_argument("unknown option " + option + " (see --help)");
    }
    if (o.udpSockets == 2)
        throw std::invalid_argument("--sockets: 1 or 3");
    if (!o.tcpPorts.empty() && o.threads > 1)
        throw std::invalid_argument("--threads: UDP only");
    if (!o.tcpPorts.empty() && o.segment)
        throw std::invalid_argument("--segment: UDP only");
    if (o.tcpPorts.empty() && o.udpPort == 0)
        throw std::invalid_argument("give --port for UDP or --tcp for a TCP server (see --help)");
    return true;
}
