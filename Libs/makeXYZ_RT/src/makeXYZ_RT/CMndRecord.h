#pragma once
// The "#MND" summary record for the numerical display: 5788 bytes, little-endian, a 20-byte
// header laid out like a datagram header, then presence-flagged blocks copied from the latest
// sensor datagrams. No trailing size. The block offsets are irregular, so each block has its
// own row in an offset table rather than a stride.
//
// Every copy reads only what lies wholly inside its source datagram (its dgmSize and the bytes
// held); what lies outside stays 0. Nothing is written past a block's area.

#include "util/VlallTypes.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

class CMndRecord
{
public:
    static constexpr std::size_t SIZE = 5788;
    static constexpr std::int32_t NO_TIME = -99999;
    static constexpr float NO_TIDE = -9999.0f;
    static constexpr std::size_t SAMPLE_SIZE = 132;
    static constexpr std::size_t SENSOR_BLOCKS = 6; // "#SK0" to "#SK5"
    static constexpr std::size_t POSITION_TEXT_MAX = 250;

    // Fixed offsets.
    static constexpr std::size_t OFS_TIME_SEC = 12;
    static constexpr std::size_t OFS_TIME_NANOSEC = 16;
    static constexpr std::size_t OFS_PROCESSING_MODE = 20;
    static constexpr std::size_t OFS_LOGGING_MODE = 24;
    static constexpr std::size_t OFS_POSITION_PRESENT = 1084;
    static constexpr std::size_t OFS_TIDE = 1108;
    static constexpr std::size_t OFS_NORTHING = 1144;
    static constexpr std::size_t OFS_EASTING = 1148;
    static constexpr std::size_t OFS_SPO_PRESENT = 1392;
    static constexpr std::size_t OFS_SPO_TEXT = 1464;

    // Blocks that copy the first bytes of one datagram.
    enum class ECopyBlock
    {
        SCL,
        SDE,
        SPO,
        SVT,
        IIP,
        IOP,
    };

    CMndRecord();

    // All zero but the header: size, "#MND", version 0, serial number, model code.
    void reset(std::uint8_t serial, std::uint16_t model);

    void setTime(std::int32_t seconds, std::int32_t nanoseconds);
    // Takes the datagram's header time when the record's time is still NO_TIME.
    void takeTimeIfNone(DgmView dgm);
    void setModes(std::int32_t processingMode, std::int32_t loggingMode);

    // The block of "#SK<n>" (n 0..5): bytes 20..31 and the last sample with presence 1; bytes
    // 20..31 alone when the sample count is 0; nothing when the last sample does not lie wholly
    // inside the datagram.
    void fillSensorBlock(std::size_t n, DgmView sk);
    // Copies the block's bytes of the datagram and sets its presence byte.
    void fillCopyBlock(ECopyBlock block, DgmView dgm);
    // The position text: bytes 68 up to dgmSize - 4 of an "#SPO", when they are 0..250 bytes;
    // a NUL follows a text shorter than 250.
    void fillPositionText(DgmView spo);
    // Tide, northing and easting, and the position presence (set when the "#SPO" block is).
    void setPositionSummary(float tide, std::int32_t northing, std::int32_t easting);

    const char* data() const { return m_bytes; }
    // For blocks without a filler of their own (processing mode 0).
    char* mutableData() { return m_bytes; }
    QByteArray bytes() const { return QByteArray(m_bytes, static_cast<int>(SIZE)); }

private:
    char m_bytes[SIZE];
};
