#pragma once

#include <cstdint>
#include <cstring>

// Bounded little-endian reads of datagram fields: a field that does not lie entirely inside
// the first `limit` bytes reads as 0, so no read ever leaves the bytes received.
namespace dgmread
{
template <typename T>
inline T field(const char* bytes, int limit, int offset)
{
    T value = 0;
    if (bytes && offset >= 0 && limit >= static_cast<int>(sizeof(T)) && offset <= limit - static_cast<int>(sizeof(T)))
        std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

inline std::uint16_t u16(const char* bytes, int limit, int offset) { return field<std::uint16_t>(bytes, limit, offset); }
inline std::uint32_t u32(const char* bytes, int limit, int offset) { return field<std::uint32_t>(bytes, limit, offset); }
inline std::uint8_t u8(const char* bytes, int limit, int offset) { return field<std::uint8_t>(bytes, limit, offset); }

inline void putU16(char* bytes, int offset, std::uint16_t value) { std::memcpy(bytes + offset, &value, sizeof value); }
inline void putU32(char* bytes, int offset, std::uint32_t value) { std::memcpy(bytes + offset, &value, sizeof value); }
} // namespace dgmread
