#pragma once

#include "fsm/CFsmBase.h"
#include "fsm/CORVSignal.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A state machine stand-in that keeps every posted datagram signal (id and bytes). Held, it
// keeps the signals themselves too, as a dispatcher that stands still keeps them queued.
class CountingFsm : public CFsmBase
{
public:
    struct Posted
    {
        int id;
        std::string bytes;
        bool atBack;
    };

    int putInput(CFsmSignal*& signal, bool atBack) override
    {
        auto* orv = dynamic_cast<CORVSignal*>(signal);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_posted.push_back({signal->getSignalId(),
                                orv && orv->data()
                                    ? std::string(orv->data(), static_cast<size_t>(orv->dataLen()))
                                    : std::string(),
                                atBack});
            if (m_held)
            {
                m_queued.emplace_back(signal);
                signal = nullptr;
            }
        }
        delete signal;
        signal = nullptr;
        m_changed.notify_all();
        return 0;
    }

    // Waits until at least `count` signals were posted; false at the deadline.
    bool waitFor(size_t count, std::chrono::seconds deadline = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, deadline, [&] { return m_posted.size() >= count; });
    }

    void hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
    }

    // Handles (frees) the signals kept while held, and every later one at once.
    void release()
    {
        std::vector<std::unique_ptr<CFsmSignal>> queued;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_held = false;
            queued.swap(m_queued);
        }
    }

    std::vector<Posted> posted() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_posted;
    }

    size_t count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_posted.size();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Posted> m_posted;
    bool m_held = false;
    std::vector<std::unique_ptr<CFsmSignal>> m_queued; // while held
};
