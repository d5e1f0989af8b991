#pragma once
// A datagram's fingerprint: its type, its size and a 64-bit hash of all its bytes; 16 bytes in
// a fingerprint file, one per datagram in the stream's order. sounder-sim writes them for what
// it sends (--fingerprints), so that the benchmark compares a line file with the stream datagram
// by datagram without a second copy of the stream on the disk.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

struct tagDgmFingerprint
{
    char type[4] = {};
    std::uint32_t size = 0;
    std::uint64_t hash = 0;

    bool operator==(const tagDgmFingerprint& other) const
    {
        return std::memcmp(type, other.type, sizeof type) == 0 && size == other.size && hash == other.hash;
    }
    std::string typeText() const { return std::string(type, sizeof type); }
};
static_assert(sizeof(tagDgmFingerprint) == 16, "the file layout");

// Eight bytes at a time, each word multiplied in and folded down, so that a changed, moved or
// missing byte changes the hash.
inline std::uint64_t dgmHash(const char* data, std::size_t len)
{
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t hash = 0xCBF29CE484222325ULL ^ len;
    std::size_t at = 0;
    for (; at + 8 <= len; at += 8)
    {
        std::uint64_t word;
        std::memcpy(&word, data + at, sizeof word);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, data + at, len - at);
    hash = (hash ^ tail) * kMultiplier;
    return hash ^ (hash >> 32);
}

inline tagDgmFingerprint fingerprintOf(const char* dgm, std::size_t len)
{
    tagDgmFingerprint fingerprint;
    if (len >= 8)
        std::memcpy(fingerprint.type, dgm + 4, sizeof fingerprint.type);
    fingerprint.size = static_cast<std::uint32_t>(len);
    fingerprint.hash = dgmHash(dgm, len);
    return fingerprint;
}
