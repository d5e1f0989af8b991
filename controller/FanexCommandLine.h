#pragma once
// The command line of the distribution child Fanex, as an argument vector (never a shell text).

#include <string>
#include <vector>

struct tagFanexArgs
{
    std::string program = "./Fanex";
    int model = 0;
    int serial = 0;
    std::string mcastAddress;
    int mcastPort = 0;
    std::string commandPort;
    bool withPuAddress = false; // "-puip" and puAddress
    std::string puAddress;
    bool multi = false; // "-multi"
};

// The program path: the setting QRX_FANEX_PROGRAM, by default "./Fanex".
std::string fanexProgramFromEnvironment();

// 54000 + the 64-bit FNV-1a hash of the process name's bytes, mod 1000, in decimal.
std::string fanexCommandPort(const std::string& processName);

// Whether the child is told the processing unit's address: QRX_PU_TCP is 1, or
// QRX_MRZ_TCP + QRX_PU_TCP + QRX_MISC_TCP + (QRX_WCOL_TCP and QRX_WCOL_DIST both set) is not 0.
bool fanexGetsPuAddress(int puTcp, int mrzTcp, int wcolTcp, int miscTcp, int wcolDist);

// program -model M -serial S -mcastIP A -mcastport P -cmdport C [-puip U] [-multi]
std::vector<std::string> fanexArguments(const tagFanexArgs& args);
