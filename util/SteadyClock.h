#pragma once

#include <chrono>
#include <cstdint>

// Milliseconds on the steady clock: for intervals, time-outs and once-a-second gates, which a step
// of the wall clock must neither stretch nor cut short.
inline std::uint64_t steadyNowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
