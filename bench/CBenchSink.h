#pragma once

#include "fsm/CFsmBase.h"
#include "fsm/CORVSignal.h"

#include <atomic>
#include <cstdint>

// The state machine's stand-in: counts the posted datagrams and their bytes, keeps nothing.
class CBenchSink : public CFsmBase
{
public:
    int putInput(CFsmSignal*& signal, bool) override
    {
        if (auto* orv = dynamic_cast<CORVSignal*>(signal))
            m_bytes.fetch_add(static_cast<std::uint64_t>(orv->dataLen()), std::memory_order_relaxed);
        m_signals.fetch_add(1, std::memory_order_relaxed);
        delete signal;
        signal = nullptr;
        return 0;
    }

    std::uint64_t signals() const { return m_signals.load(); }
    std::uint64_t bytes() const { return m_bytes.load(); }

private:
    std::atomic<std::uint64_t> m_signals{0};
    std::atomic<std::uint64_t> m_bytes{0};
};
