#pragma once

#include <cstdint>
#include <map>
#include <string>

// A digest of a file of concatenated datagrams, type by type (count, bytes and a 64-bit FNV-1a
// hash over each type's datagrams in order), read in one pass with constant memory, so that
// gigabytes of line file can be compared with the stream that made them.
class CTypeDigest
{
public:
    struct tagDigest
    {
        std::uint64_t count = 0;
        std::uint64_t bytes = 0;
        std::uint64_t hash = 14695981039346656037ULL;
        bool operator==(const tagDigest& other) const
        {
            return count == other.count && bytes == other.bytes && hash == other.hash;
        }
    };
    using Digests = std::map<std::string, tagDigest>;

    // False when the file cannot be read or does not cut into datagrams.
    static bool digest(const std::string& path, Digests& out);
};
