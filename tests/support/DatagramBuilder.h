#pragma once
// Builds VLALL datagrams for tests and tools: valid ones of any type, deliberately broken ones
// (wrong sizes, markers, partition records, truncations), and the partitions of a partitioned
// datagram together with the datagram their join must give back.

#include "util/VlallTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qrxtest
{

// The header fields after dgmSize and dgmType.
struct DgmHeaderSpec
{
    std::uint8_t version = 0;
    std::uint8_t systemId = 0;       // serial number
    std::uint16_t echoSounderId = 0; // model code
    std::uint32_t timeSec = 0;
    std::uint32_t timeNanoSec = 0;
};

// A datagram made of a header, a body and the trailing size. The sizes are computed when the
// datagram is built unless a test overrides them to break it.
class DatagramBuilder
{
public:
    // `type`: the 4 bytes at offset 4 (any bytes, so broken types can be made).
    explicit DatagramBuilder(std::string_view type, const DgmHeaderSpec& header = {});

    DatagramBuilder& header(const DgmHeaderSpec& header);

    // Appends to the body (the bytes from offset 20 up to the trailing size).
    DatagramBuilder& append(std::string_view bytes);
    DatagramBuilder& appendZeros(std::size_t count);
    DatagramBuilder& appendPartition(std::uint16_t numOfDgms, std::uint16_t dgmNum);
    template <class T> DatagramBuilder& appendLE(T value)
    {
        char bytes[sizeof(T)];
        vlall::writeLE(bytes, value);
        return append(std::string_view(bytes, sizeof(T)));
    }

    // Breakage: a dgmSize or a trailing copy other than the true total, or no trailing copy.
    DatagramBuilder& leadingSize(std::uint32_t size);
    DatagramBuilder& trailingSize(std::uint32_t size);
    DatagramBuilder& withoutTrailer();

    std::size_t bodySize() const { return m_body.size(); }
    std::string build() const;

private:
    char m_type[4];
    DgmHeaderSpec m_header;
    std::string m_body;
    bool m_leadingSet = false;
    bool m_trailingSet = false;
    bool m_trailer = true;
    std::uint32_t m_leading = 0;
    std::uint32_t m_trailing = 0;
};

// A "#MRZ" range-and-depth datagram: partition record, common part, ping info, transmit
// sectors, receive info, extra-detection classes, soundings and seabed-image bytes.
struct MrzSpec
{
    DgmHeaderSpec header{1, 0, 0, 0, 0};
    std::uint16_t numOfDgms = 1;
    std::uint16_t dgmNum = 1;
    // Common part.
    std::uint16_t cmnPartSize = 12;
    std::uint16_t pingCnt = 0;
    std::uint8_t rxFansPerPing = 1;
    std::uint8_t rxFanIndex = 0;
    // Ping info: its size, the transmit sectors it announces and the ping position.
    std::uint16_t pingInfoSize = 152;
    std::uint16_t numTxSectors = 1;
    std::uint16_t txSectorSize = 36;
    std::uint8_t positionInfo = 0;   // ping-info byte 120
    std::uint8_t positionStatus = 0; // ping-info byte 121
    double latitude = 0.0;           // ping-info byte 124
    double longitude = 0.0;          // ping-info byte 132
    // Receive info and what follows it.
    std::uint16_t rxInfoSize = 32;
    std::uint16_t numSoundings = 0;             // main soundings (receive-info bytes 2 and 4)
    std::uint16_t numExtraDetections = 0;       // receive-info byte 26
    std::uint16_t numExtraDetectionClasses = 0; // receive-info byte 28; 4 bytes per class
    std::uint16_t soundingSize = 120;           // receive-info byte 6
    std::size_t seabedImageBytes = 0;
};

// Offsets of the parts of a built "#MRZ", from its first byte.
struct MrzLayout
{
    std::size_t commonPart = 0;
    std::size_t pingInfo = 0;
    std::size_t txSectors = 0;
    std::size_t rxInfo = 0;
    std::size_t extraDetectionClasses = 0;
    std::size_t soundings = 0;
    std::size_t seabedImage = 0;
    std::size_t trailer = 0; // the trailing size
};

// Byte b of sounding k reads uint8(k + b), except bytes 0..1, which hold k as uint16.
std::string makeMrz(const MrzSpec& spec, MrzLayout* layout = nullptr);

// A "#SPO" position datagram: the fixed part of tagSpoData and the sensor's text.
struct SpoSpec
{
    DgmHeaderSpec header{0, 0, 0, 0, 0};
    std::uint16_t sensorSystem = 0;
    std::uint16_t sensorStatus = 1; // bit 0: usable position
    std::uint32_t sensorTimeSec = 0;
    std::uint32_t sensorTimeNanoSec = 0;
    float quality_m = 1.0f;
    double latitude_deg = 0.0;
    double longitude_deg = 0.0;
    float speed_mPerSec = 0.0f;
    float course_deg = 0.0f;
    float ellipsoidHeight_m = 0.0f;
    std::string sensorText =
        std::string("$GPGGA,120000.00,5900.0000,N,01000.0000,E,1,10,0.9,1.0,M,,M,,*00\0", 65);
};
std::string makeSpo(const SpoSpec& spec);

// A "#MWC" water-column datagram: partition record, a 12-byte common part, then `payloadSize`
// bytes of pattern (byte i reads uint8(i)).
struct MwcSpec
{
    DgmHeaderSpec header{2, 0, 0, 0, 0};
    std::uint16_t numOfDgms = 1;
    std::uint16_t dgmNum = 1;
    std::uint16_t cmnPartSize = 12;
    std::uint16_t pingCnt = 0;
    std::uint8_t rxFansPerPing = 1;
    std::uint8_t rxFanIndex = 0;
    std::uint8_t swathsPerPing = 1;
    std::uint8_t swathNumber = 0; // offset 31
    std::size_t payloadSize = 64;
};
std::string makeMwc(const MwcSpec& spec);

// A "#MST" stave datagram: partition record, a common part whose byte 4 is the fan index,
// then `payloadSize` bytes of pattern.
struct MstSpec
{
    DgmHeaderSpec header{1, 0, 0, 0, 0};
    std::uint16_t numOfDgms = 1;
    std::uint16_t dgmNum = 1;
    std::uint16_t cmnPartSize = 8;
    std::uint16_t pingCnt = 0;
    std::uint8_t rxFanIndex = 0; // offset 28
    std::size_t payloadSize = 64;
};
std::string makeMst(const MstSpec& spec);

// A "#SKM" attitude datagram: its 12-byte info part (status at offset 23, sample count at 26,
// data contents at 30) and one sample per heading from offset 32, each `bytesPerSample` long
// with the heading (float32, degrees) at sample byte 48.
struct SkmSpec
{
    DgmHeaderSpec header{1, 0, 0, 0, 0};
    std::uint8_t sensorSystem = 0;
    std::uint8_t sensorStatus = 1;
    std::uint16_t sensorInputFormat = 1;
    std::uint16_t dataContents = 0x0004;
    std::uint16_t bytesPerSample = 132;
    std::vector<float> headings{0.0f};
};
std::string makeSkm(const SkmSpec& spec);

// Any other type: the header, then `bodySize` bytes of pattern.
std::string makeGeneric(std::string_view type, const DgmHeaderSpec& header = {}, std::size_t bodySize = 16);

// The partitions of a whole multi-part datagram and the datagram their join must give.
struct PartitionSet
{
    std::vector<std::string> partitions; // dgmNum 1..count, in that order
    std::string expectedJoin;
};

// Splits a whole datagram into `count` partitions the way the processing unit sends them:
// each has the header (with its own dgmSize), the partition record {count, k}, its share of
// the body and its own trailing size. Partition 1 carries the common part. Later partitions
// repeat it in "#MST" (always) and in "#MRZ" from version 3 and "#MWC" from version 2, as the
// reassembly engine expects. The body after the common part is shared out as evenly as
// possible. The expected join is the whole datagram with partition record {1, 1}.
PartitionSet splitIntoPartitions(const std::string& whole, int count);

// Field writers for breaking a built datagram in place (offsets from its first byte).
void putU8(std::string& dgm, std::size_t offset, std::uint8_t value);
void putU16(std::string& dgm, std::size_t offset, std::uint16_t value);
void putU32(std::string& dgm, std::size_t offset, std::uint32_t value);
void putF32(std::string& dgm, std::size_t offset, float value);
void putF64(std::string& dgm, std::size_t offset, double value);

} // namespace qrxtest
