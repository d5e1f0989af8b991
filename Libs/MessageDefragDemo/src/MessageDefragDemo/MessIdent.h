#pragma once

#include "MessageDefragDemo/CDgmBytes.h"

#include <cstdint>
#include <map>
#include <string>

// Key of one stored partition.
struct tagMessIdent
{
    char dgmType[4] = {0, 0, 0, 0};
    std::uint64_t currentTimeNs = 0; // header time, computed in double precision
    std::uint16_t pingCnt = 0;
    std::uint8_t rxFanIndex = 0;
    std::uint16_t dgmNum = 0;
    std::uint16_t numOfDgms = 0;
    std::uint64_t tagTimeMs = 0;   // arrival, ms since the epoch (for the texts)
    std::uint64_t arrivalTick = 0; // arrival on the steady clock, ms (for ages)
    bool versionFlag = false;      // the set is keyed by ping counter and fan, not by time
    std::uint64_t run = 0;         // the link run that received the partition
};

// Strict order of keys: type, version flag, then (ping, fan, partition) with the flag set,
// else (time, ping, fan, partition). Partition count, arrival and run take no part.
struct MessIdentParamCmp
{
    bool operator()(const tagMessIdent& a, const tagMessIdent& b) const;
};

using FragmentMap = std::map<tagMessIdent, CDgmBytes, MessIdentParamCmp>;

// Reads the key of a partition; fields beyond the bytes received read as 0.
tagMessIdent makeMessIdent(const char* bytes, int len, std::uint64_t tagTimeMs, std::uint64_t arrivalTick);

// Whether partitions of this type and version repeat the common part and are keyed by ping.
bool hasVersionFlag(const char* type, std::uint8_t version);

bool isType(const char* type, const char* name);

// Common-part fields, read only where they lie inside the datagram's declared and received size.
std::uint16_t cmnPartSize(const char* bytes, int len);
std::uint16_t cmnPingCnt(const char* bytes, int len);

// Texts naming a removed partition.
std::string describeShort(const tagMessIdent& key, const CDgmBytes& partition);
std::string describeDetailed(const tagMessIdent& key, const CDgmBytes& partition);
