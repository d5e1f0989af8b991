#pragma once
// A fan as the processing engine hands it over: its 68-byte record and its "#MRZ", with the
// fields the products read set to values whose texts are exact.

#include "makeXYZ_RT/FanRecord.h"

#include "tests/support/DatagramBuilder.h"

#include <cstdint>
#include <string>

namespace qrxtest
{

struct FanValues
{
    float depth = 25.5f, minDepth = 20.25f, maxDepth = 30.75f;
    std::int32_t countA = 256, countB = 250;
    float valueA = 1.5f, valueB = -2.25f, valueC = 3.0625f;
    float port = 40.5f, stbd = 42.25f;
    float meanValue = 0.0f, limitDepth = 0.0f;
    float txDepth = 4.5f, waterline = 0.25f; // "#MRZ" bytes 140 and 144
    std::uint16_t ping = 7;
    std::uint8_t fanIndex = 0;
    std::uint8_t heads = 1; // "#MRZ" byte 34
};

struct FanFixture
{
    explicit FanFixture(const FanValues& v = {}) : record(fanrec::SIZE, '\0')
    {
        putF32(record, fanrec::OFS_DEPTH, v.depth);
        putF32(record, fanrec::OFS_MIN_DEPTH, v.minDepth);
        putF32(record, fanrec::OFS_MAX_DEPTH, v.maxDepth);
        putU32(record, fanrec::OFS_COUNT_A, std::uint32_t(v.countA));
        putU32(record, fanrec::OFS_COUNT_B, std::uint32_t(v.countB));
        putF32(record, fanrec::OFS_VALUE_A, v.valueA);
        putF32(record, fanrec::OFS_VALUE_B, v.valueB);
        putF32(record, fanrec::OFS_VALUE_C, v.valueC);
        putF32(record, fanrec::OFS_WIDTH_PORT, v.port);
        putF32(record, fanrec::OFS_WIDTH_STBD, v.stbd);
        putF32(record, fanrec::OFS_MEAN_VALUE, v.meanValue);
        putF32(record, fanrec::OFS_LIMIT_DEPTH, v.limitDepth);
        MrzSpec spec;
        spec.header.echoSounderId = 631;
        spec.header.systemId = 40;
        spec.pingCnt = v.ping;
        spec.rxFanIndex = v.fanIndex;
        spec.rxFansPerPing = v.heads;
        mrz = makeMrz(spec);
        putU8(mrz, 34, v.heads);
        putF32(mrz, fanrec::MRZ_OFS_TX_DEPTH, v.txDepth);
        putF32(mrz, fanrec::MRZ_OFS_WATERLINE, v.waterline);
    }
    tagFanView view() const { return tagFanView{record.data(), DgmView(mrz)}; }

    std::string record;
    std::string mrz;
};

} // namespace qrxtest
