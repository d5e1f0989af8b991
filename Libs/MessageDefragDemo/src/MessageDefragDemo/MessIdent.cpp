#include "MessageDefragDemo/MessIdent.h"

#include "util/CVlallUtils.h"
#include "util/VlallTypes.h"

#include <cstring>
#include <tuple>

namespace
{
constexpr int kOffType = vlall::OFS_TYPE;
constexpr int kOffVersion = vlall::OFS_VERSION;
constexpr int kOffTimeSec = vlall::OFS_TIME_SEC;
constexpr int kOffTimeNanoSec = vlall::OFS_TIME_NANOSEC;
constexpr int kOffNumOfDgms = vlall::OFS_NUM_OF_DGMS;
constexpr int kOffDgmNum = vlall::OFS_DGM_NUM;
constexpr int kOffCmnPartSize = vlall::OFS_CMN_PART_SIZE;
constexpr int kOffPingCnt = vlall::OFS_PING_CNT;
constexpr int kOffMstFanIndex = vlall::OFS_MST_RX_FAN_INDEX;
constexpr int kOffFanIndex = vlall::OFS_RX_FAN_INDEX;

// Fields are read only where they lie within both the declared size and the bytes received.
template <class T> T fieldAt(const char* bytes, int len, int offset)
{
    return CVlallUtils::field<T>(DgmView(bytes, len > 0 ? static_cast<std::size_t>(len) : 0),
                                 static_cast<std::size_t>(offset));
}

bool hasPartitionRecord(const char* type)
{
    return isType(type, "#MRZ") || isType(type, "#MWC") || isType(type, "#MST");
}

std::string typeText(const tagMessIdent& key)
{
    return std::string(key.dgmType, 4);
}

std::string pingText(const tagMessIdent& key, const CDgmBytes& partition)
{
    if (key.dgmNum != 1)
        return "Unavail";
    return std::to_string(cmnPingCnt(partition.data(), partition.length()));
}
} // namespace

bool MessIdentParamCmp::operator()(const tagMessIdent& a, const tagMessIdent& b) const
{
    const int type = std::memcmp(a.dgmType, b.dgmType, 4);
    if (type != 0)
        return type < 0;
    if (a.versionFlag != b.versionFlag)
        return !a.versionFlag;
    if (a.versionFlag)
        return std::tie(a.pingCnt, a.rxFanIndex, a.dgmNum) < std::tie(b.pingCnt, b.rxFanIndex, b.dgmNum);
    return std::tie(a.currentTimeNs, a.pingCnt, a.rxFanIndex, a.dgmNum) <
           std::tie(b.currentTimeNs, b.pingCnt, b.rxFanIndex, b.dgmNum);
}

bool isType(const char* type, const char* name)
{
    return std::memcmp(type, name, 4) == 0;
}

bool hasVersionFlag(const char* type, std::uint8_t version)
{
    if (isType(type, "#MRZ"))
        return version >= 3;
    if (isType(type, "#MWC"))
        return version >= 2;
    if (isType(type, "#MST") || isType(type, "#MSC"))
        return version >= 1;
    return false;
}

std::uint16_t cmnPartSize(const char* bytes, int len)
{
    return fieldAt<std::uint16_t>(bytes, len, kOffCmnPartSize);
}

std::uint16_t cmnPingCnt(const char* bytes, int len)
{
    return fieldAt<std::uint16_t>(bytes, len, kOffPingCnt);
}

tagMessIdent makeMessIdent(const char* bytes, int len, std::uint64_t tagTimeMs, std::uint64_t arrivalTick)
{
    tagMessIdent key;
    for (int i = 0; i < 4; ++i)
        key.dgmType[i] = static_cast<char>(fieldAt<std::uint8_t>(bytes, len, kOffType + i));
    const double seconds = fieldAt<std::uint32_t>(bytes, len, kOffTimeSec);
    const double nanos = fieldAt<std::uint32_t>(bytes, len, kOffTimeNanoSec);
    key.currentTimeNs = static_cast<std::uint64_t>(seconds * 1e9 + nanos);
    key.versionFlag = hasVersionFlag(key.dgmType, fieldAt<std::uint8_t>(bytes, len, kOffVersion));
    if (hasPartitionRecord(key.dgmType))
    {
        key.numOfDgms = fieldAt<std::uint16_t>(bytes, len, kOffNumOfDgms);
        key.dgmNum = fieldAt<std::uint16_t>(bytes, len, kOffDgmNum);
    }
    if (key.versionFlag)
    {
        key.pingCnt = fieldAt<std::uint16_t>(bytes, len, kOffPingCnt);
        const int fanOffset = isType(key.dgmType, "#MST") ? kOffMstFanIndex : kOffFanIndex;
        key.rxFanIndex = fieldAt<std::uint8_t>(bytes, len, fanOffset);
    }
    key.tagTimeMs = tagTimeMs;
    key.arrivalTick = arrivalTick;
    return key;
}

std::string describeShort(const tagMessIdent& key, const CDgmBytes& partition)
{
    if (key.versionFlag)
        return typeText(key) + " Ping cnt: " + std::to_string(key.pingCnt) +
               ". Frag no: " + std::to_string(key.dgmNum) + " of " + std::to_string(key.numOfDgms) +
               ". Fan: " + std::to_string(key.rxFanIndex);
    return typeText(key) + " CurrTime = " + std::to_string(key.currentTimeNs) + " ns" +
           ". Ping cnt: " + pingText(key, partition) + ". Frag no: " + std::to_string(key.dgmNum) + " of " +
           std::to_string(key.numOfDgms);
}

std::string describeDetailed(const tagMessIdent& key, const CDgmBytes& partition)
{
    std::string text = "DgmType     = " + typeText(key) + "\n";
    text += "CurrentTime = " + std::to_string(key.currentTimeNs) + " nano sec. since Epoch\n";
    text +=
        "PingCnt     = " + (key.versionFlag ? std::to_string(key.pingCnt) : pingText(key, partition)) + "\n";
    text += "DgmNum      = " + std::to_string(key.dgmNum) + "\n";
    text += "NumOfDgms   = " + std::to_string(key.numOfDgms) + "\n";
    if (key.versionFlag)
        text += "RxFanIndex  = " + std::to_string(key.rxFanIndex) + "\n";
    text += "Tag time    = " + std::to_string(key.tagTimeMs) + " msec. since Epoch";
    return text;
}
