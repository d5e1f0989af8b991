#pragma once

#include "controller/CDoDiskCheck.h"
#include "db/CDBoperations.h"
#include "db/CMessages.h"
#include "db/SuiteDatabase.h"
#include "platform/DiskInfo.h"

#include <memory>

// Watches the drive the application logs to (see CDiskCheckTask): builds the worker with the
// settings of the tokens and a database pair of its own, which only the worker uses, and
// starts it at once. Deleting the manager stops the worker without waiting out its sleep.
template <class T> class CDiskManager
{
public:
    CDiskManager(T& app, typename CDoDiskCheck<T>::Callback callback, int mode,
                 platform::IDiskInfo& disks = platform::systemDiskInfo(),
                 std::shared_ptr<IDiskCheckClock> clock = std::make_shared<CDiskCheckClock>())
        : m_pDatabase(std::make_unique<CDBoperations>("Unknown")), m_pMessages(std::make_unique<CMessages>())
    {
        connectSuiteDatabase(*m_pDatabase, *m_pMessages);
        m_pTask = std::make_unique<CDoDiskCheck<T>>(app, callback, mode, tagDiskSettings::read(),
                                                    m_pMessages.get(), disks, std::move(clock));
        m_pTask->start();
    }
    ~CDiskManager() { m_pTask.reset(); }
    CDiskManager(const CDiskManager&) = delete;
    CDiskManager& operator=(const CDiskManager&) = delete;

private:
    std::unique_ptr<CDoDiskCheck<T>> m_pTask;
    std::unique_ptr<CDBoperations> m_pDatabase;
    std::unique_ptr<CMessages> m_pMessages;
};
