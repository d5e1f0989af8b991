#pragma once
// The fixed records of a VLALL datagram, the type codes read by name, the signal ids the
// types map to, and a non-owning view of received datagram bytes.
//
// Every datagram is a tagDgmHeader, a type-specific body and a trailing uint32 copy of
// dgmSize. All fields are little-endian; the records below are packed and describe the
// wire layout byte for byte. Read fields of received bytes through the bounded readers
// of CVlallUtils (or readLE with your own bounds check), never by casting a pointer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "VLALL records are little-endian; this host reads them in place"
#endif

#pragma pack(push, 1)

// The 20-byte header that starts every datagram.
struct tagDgmHeader
{
    std::uint32_t dgmSize;       // whole datagram, this field and the trailing copy included
    char dgmType[4];             // '#' and three upper-case letters, no NUL
    std::uint8_t dgmVersion;     // format version of this datagram type
    std::uint8_t systemID;       // the sounder's serial number
    std::uint16_t echoSounderID; // the sounder's model code
    std::uint32_t timeSec;
    std::uint32_t timeNanoSec;
};

// At offset 20 of the multi-part types "#MRZ", "#MWC", "#MST" (and "#MSC"); {1, 1} when whole.
struct tagDgmPartition
{
    std::uint16_t numOfDgms; // number of partitions the datagram was split into
    std::uint16_t dgmNum;    // number of this partition, from 1
};

// At offset 24 of "#MRZ", "#MWC" and "#MST". In "#MST" the fan index is byte 4 (fansPerPing's place).
struct tagDgmCmnPart
{
    std::uint16_t cmnPartSize;
    std::uint16_t pingCnt;
    std::uint8_t fansPerPing;
    std::uint8_t rxFanIndex;
};

// The fixed part of a "#SPO" position datagram, from offset 20; the sensor's own text follows.
struct tagSpoData
{
    std::uint16_t cmnPartSize;
    std::uint16_t sensorSystem;
    std::uint16_t sensorStatus; // bit 0: a usable position
    std::uint16_t padding;
    std::uint32_t sensorTimeSec;
    std::uint32_t sensorTimeNanoSec;
    float posFixQuality_m;
    double latitude_deg;
    double longitude_deg;
    float speedOverGround_mPerSec;
    float courseOverGround_deg;
    float ellipsoidHeight_m;
};

#pragma pack(pop)

static_assert(sizeof(tagDgmHeader) == 20, "header is 20 bytes on the wire");
static_assert(sizeof(tagDgmPartition) == 4, "partition record is 4 bytes on the wire");
static_assert(sizeof(tagDgmCmnPart) == 6, "common-part head is 6 bytes on the wire");
static_assert(sizeof(tagSpoData) == 48, "#SPO fixed part runs from offset 20 to 68");

namespace vlall
{

constexpr std::size_t HEADER_SIZE = sizeof(tagDgmHeader);
constexpr std::size_t TRAILER_SIZE = 4;
constexpr std::size_t OFS_TYPE = offsetof(tagDgmHeader, dgmType);
constexpr std::size_t OFS_VERSION = offsetof(tagDgmHeader, dgmVersion);
constexpr std::size_t OFS_SYSTEM_ID = offsetof(tagDgmHeader, systemID);
constexpr std::size_t OFS_ECHO_SOUNDER_ID = offsetof(tagDgmHeader, echoSounderID);
constexpr std::size_t OFS_TIME_SEC = offsetof(tagDgmHeader, timeSec);
constexpr std::size_t OFS_TIME_NANOSEC = offsetof(tagDgmHeader, timeNanoSec);
constexpr std::size_t OFS_PARTITION = HEADER_SIZE;
constexpr std::size_t OFS_NUM_OF_DGMS = OFS_PARTITION + offsetof(tagDgmPartition, numOfDgms);
constexpr std::size_t OFS_DGM_NUM = OFS_PARTITION + offsetof(tagDgmPartition, dgmNum);
constexpr std::size_t OFS_CMN_PART = OFS_PARTITION + sizeof(tagDgmPartition); // 24
constexpr std::size_t OFS_CMN_PART_SIZE = OFS_CMN_PART + offsetof(tagDgmCmnPart, cmnPartSize);
constexpr std::size_t OFS_PING_CNT = OFS_CMN_PART + offsetof(tagDgmCmnPart, pingCnt);
constexpr std::size_t OFS_RX_FAN_INDEX = OFS_CMN_PART + offsetof(tagDgmCmnPart, rxFanIndex); // 29
constexpr std::size_t OFS_MST_RX_FAN_INDEX = OFS_CMN_PART + 4;                               // 28
constexpr std::size_t OFS_MWC_SWATH = OFS_CMN_PART + 7;                                      // 31
constexpr std::size_t OFS_SPO_DATA = HEADER_SIZE;
constexpr std::size_t OFS_SPO_TEXT = OFS_SPO_DATA + sizeof(tagSpoData); // 68

// Valid lengths of a length-framed record on a TCP link, its 4 length bytes included.
constexpr std::uint32_t MIN_FRAMED_LENGTH = 4;
constexpr std::uint32_t MAX_FRAMED_LENGTH = 0x4FFFF;

// The four type bytes as one little-endian word, for comparisons without string work.
constexpr std::uint32_t typeCode(const char (&code)[5])
{
    return std::uint32_t(std::uint8_t(code[0])) | std::uint32_t(std::uint8_t(code[1])) << 8 |
           std::uint32_t(std::uint8_t(code[2])) << 16 | std::uint32_t(std::uint8_t(code[3])) << 24;
}

// Type codes the program reads by name.
constexpr std::uint32_t TYPE_MRZ = typeCode("#MRZ");
constexpr std::uint32_t TYPE_SPO = typeCode("#SPO");
constexpr std::uint32_t TYPE_SVP = typeCode("#SVP");
constexpr std::uint32_t TYPE_IOP = typeCode("#IOP");
constexpr std::uint32_t TYPE_IIP = typeCode("#IIP");
constexpr std::uint32_t TYPE_SKM = typeCode("#SKM");
constexpr std::uint32_t TYPE_MWC = typeCode("#MWC");
constexpr std::uint32_t TYPE_MST = typeCode("#MST");
constexpr std::uint32_t TYPE_SVT = typeCode("#SVT");
constexpr std::uint32_t TYPE_CPO = typeCode("#CPO");
constexpr std::uint32_t TYPE_CHE = typeCode("#CHE");
constexpr std::uint32_t TYPE_MSC = typeCode("#MSC");
constexpr std::uint32_t TYPE_SDE = typeCode("#SDE");

// The types with a partition record and a common part that the checks test.
constexpr bool isMultiPartType(std::uint32_t code)
{
    return code == TYPE_MRZ || code == TYPE_MWC || code == TYPE_MST;
}

// A little-endian field at `p`; the caller has checked that sizeof(T) bytes are there.
template <class T> inline T readLE(const char* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

template <class T> inline void writeLE(char* p, T value)
{
    std::memcpy(p, &value, sizeof(T));
}

} // namespace vlall

// Non-owning view of one received datagram: its first byte and the number of bytes received.
// The bytes must outlive the view. Cheap to copy; pass it by value.
struct DgmView
{
    const char* data = nullptr;
    std::size_t len = 0;

    constexpr DgmView() = default;
    constexpr DgmView(const char* bytes, std::size_t length) : data(bytes), len(bytes ? length : 0) {}
    DgmView(const std::string& bytes) : data(bytes.data()), len(bytes.size()) {}
    constexpr DgmView(std::string_view bytes) : data(bytes.data()), len(bytes.size()) {}

    constexpr bool empty() const { return len == 0; }
    // True when [offset, offset + n) lies inside the received bytes.
    constexpr bool has(std::size_t offset, std::size_t n) const { return offset <= len && n <= len - offset; }
};

// Signal ids of the datagram kinds, and the names the signal-name table gives them.
constexpr int VXX_RANGE_AND_DEPTH = 52016;        // "#MRZ"
constexpr int VXX_POSITION = 52017;               // "#SPO"
constexpr int VXX_SOUND_VELOCITY_PROFILE = 52018; // "#SVP"
constexpr int VXX_OP_RUNTIME = 52019;             // "#IOP"
constexpr int VXX_INSTALLATION_PARAM = 52020;     // "#IIP"
constexpr int VXX_PING_DISP_DEPTH = 52021;        // named in the table; no datagram maps to it
constexpr int VXX_ATTITUDE_VELOCITY = 52022;      // "#SKM"
constexpr int VXX_WATER_COLUMN = 52023;           // "#MWC"
constexpr int VXX_STAVE = 52024;                  // "#MST"
constexpr int VXX_GENERIC = 52025;                // any other type that begins with '#'
constexpr int VXX_IPU = 52026;                    // named in the table; no datagram maps to it
constexpr int VXX_SV_PROBE = 52027;               // "#SVT"
constexpr int VXX_SPC_COMPATIBILITY = 52028;      // "#CPO"
constexpr int VXX_MHC_COMPATIBILITY = 52029;      // "#CHE"
constexpr int VXX_SCOPE = 52030;                  // "#MSC"
