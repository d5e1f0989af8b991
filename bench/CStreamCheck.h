#pragma once

#include <cstdint>
#include <string>

// A line file against the fingerprints of the stream that was sent into it (sounder-sim
// --fingerprints). Per type, the line must hold the stream's datagrams from some point on,
// every one unchanged and in order; the datagrams before that point are its head, which the
// program received before the line's file began.
class CStreamCheck
{
public:
    struct tagResult
    {
        bool whole = false;       // each type's datagrams are the stream's from its head on
        std::uint64_t sent = 0;   // datagrams in the stream
        std::uint64_t logged = 0; // in the line file
        std::uint64_t head = 0;   // sent before the line's file began, over all types
        std::string report;       // what differs, type by type; each type's head
    };

    static tagResult check(const std::string& fingerprintFile, const std::string& lineFile);
};
