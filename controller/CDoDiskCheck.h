#pragma once

#include "controller/CDiskCheckTask.h"

// The disk manager's worker for an application class T, whose member callback gives the log
// drive root (no record) and reports a measured record. The callback runs on the worker thread.
template <class T> class CDoDiskCheck : public CDiskCheckTask
{
public:
    using Callback = std::string (T::*)(const tagDiskStat* record);

    CDoDiskCheck(T& app, Callback callback, int mode, const tagDiskSettings& settings, CMessages* poster,
                 platform::IDiskInfo& disks, std::shared_ptr<IDiskCheckClock> clock)
        : CDiskCheckTask(mode, settings, poster, disks, std::move(clock)), m_app(app), m_callback(callback)
    {
    }
    // The worker must not reach the callback of a half-destroyed task.
    ~CDoDiskCheck() override { stop(); }

protected:
    std::string reportRawDataDisk(const tagDiskStat* record) override { return (m_app.*m_callback)(record); }

private:
    T& m_app;
    Callback m_callback;
};
