#pragma once
// Waiting in tests for what another thread or process brings about: poll a condition with a
// generous deadline (the tests run in parallel under the sanitizers), never a bare sleep.

#include <chrono>
#include <thread>

namespace qrxtest
{

// Polls `condition` until it holds (true) or `deadline` has passed (false).
template <class Condition>
bool waitFor(Condition condition, std::chrono::steady_clock::duration deadline = std::chrono::seconds(30),
             std::chrono::steady_clock::duration interval = std::chrono::milliseconds(2))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

} // namespace qrxtest
