#pragma once
// The "#MPD" ping-display record of one "#MRZ" fan: an 80-byte head taken from the datagram's
// header, common part, ping information and receive information, then one 44-byte entry per
// sounding (main soundings and extra detections), at most MAX_ENTRIES. Little-endian, no
// trailing size. Only soundings wholly inside the datagram give entries.
//
// Threads: one builder belongs to one thread; it reuses its build buffer. Builders on several
// threads may share one LastBuilt (it is atomic).

#include "util/VlallTypes.h"

#include <QByteArray>

#include <atomic>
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

    // The ping counter and fan index built last. Builders that share one never build the same
    // fan twice in a row between them. Any thread.
    class LastBuilt
    {
    public:
        // Records (ping, fan) as built last; true when it already was.
        bool repeats(std::uint16_t ping, std::uint8_t fan)
        {
            const std::uint32_t key = BUILT | std::uint32_t(ping) << 8 | fan;
            return m_key.exchange(key) == key;
        }

    private:
        static constexpr std::uint32_t BUILT = 1u << 24;
        std::atomic<std::uint32_t> m_key{0};
    };

    // `lastBuilt`: shared with other builders (not owned, outlives this one); null: its own.
    explicit CMpdRecord(LastBuilt* lastBuilt = nullptr);

    // The record of `mrz`, or an empty array when it repeats the fan built last (same ping
    // counter and fan index, by this builder or one sharing its LastBuilt) or its
    // ping-information or receive-information part does not lie wholly inside the datagram.
    // The result refers to the build buffer: it stays valid until the next build.
    QByteArray build(DgmView mrz);

private:
    void writeHead(DgmView mrz, const char* rxInfo);
    std::size_t writeEntries(DgmView mrz, const char* soundings);

    std::unique_ptr<char[]> m_buffer;
    LastBuilt m_ownLastBuilt;
    LastBuilt* const m_pLastBuilt;
};
