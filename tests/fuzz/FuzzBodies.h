#pragma once
// The work of each fuzz target, shared by the libFuzzer entry points and by the GoogleTest that
// replays the kept inputs in the normal build. A body aborts when an invariant breaks; the
// sanitizers catch any read outside the input.

#include <cstddef>
#include <cstdint>

// Every datagram check, the type map and every accessor on one received datagram.
void fuzzDatagramChecks(const std::uint8_t* data, std::size_t size);

// The TCP record framing: byte 0 picks the read size, the rest is the stream.
void fuzzTcpFraming(const std::uint8_t* data, std::size_t size);
