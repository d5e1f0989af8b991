#pragma once
// The "#MPD" ping-display record of one "#MRZ" fan: an 80-byte head taken from the datagram's
// header, common part, ping information and receive information, then one 44-byte entry per
// sounding (main soundings and extra detections), at most MAX_ENTRIES. Little-endian, no
// trailing size. Only soundings wholly inside the datagram give entries.
//
// Threads: one builder belongs to one thread (the dispatcher's); it reuses its build buffer.

#include "util/VlallTypes.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>

class CMpdRecord
{
public:
    static constexpr std::size_t HEAD_SIZE = 80;
    static constexpr std::size_t ENTRY_SIZE = 44;
    static constexpr std::size_t MAX_ENTRIES = 2048;
    static constexpr std::size_t BUFFER_SIZE = HEAD_SIZE + MAX_ENTRIES * ENTRY_SIZE; // 90192
    static constexpr std::size_t SOUNDING_STRIDE = 120;

    CMpdRecord();

    // The record of `mrz`, or an empty array when it repeats the fan built last (same ping
    // counter and fan index) or its ping-information or receive-information part does not lie
    // wholly inside the datagram. The result refers to the build buffer: it stays valid until
    // the next build.
    QByteArray build(DgmView mrz);

private:
    void writeHead(DgmView mrz, const char* rxInfo);
    std::size_t writeEntries(DgmView mrz, const char* soundings);

    std::unique_ptr<char[]> m_buffer;
    bool m_bBuiltAny = false;
    std::uint16_t m_uLastPing = 0;
    std::uint8_t m_uLastFan = 0;
};
