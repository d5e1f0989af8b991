#include "fsm/CFsmInput.h"

#include "LogTrace/LogTrace.h"
#include "fsm/CFsm.h"
#include "fsm/CFsmSignal.h"
#include "fsm/CORVSignal.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <utility>

CFsmInput::CFsmInput(const CFsm& owner) : m_owner(owner) {}

CFsmInput::~CFsmInput() = default;

int CFsmInput::putExternal(CFsmSignal*& signal, bool atBack)
{
    std::unique_ptr<CFsmSignal> owned(signal);
    signal = nullptr;
    if (!owned)
        return -1;
    const int id = owned->getSignalId();
    std::size_t size = 0;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_externalMutex);
        if (m_bClosed)
            return -1;
        if (atBack)
            m_lstExternal.push_back(std::move(owned));
        else
            m_lstExternal.push_front(std::move(owned));
        size = m_lstExternal.size();
        wake = m_externalWaiters > 0;
    }
    if (wake)
        m_externalReady.notify_one();
    if (atBack && size > EXTERNAL_WARN_SIZE)
        traceLongQueue(id, size);
    return 0;
}

void CFsmInput::traceLongQueue(int id, std::size_t size) const
{
    LogTrace* trace = m_owner.trace();
    if (trace == nullptr)
        return;
    char name[SIGNAL_NAME_SIZE];
    trace->Append("\n*ExternalQ Input: %s. Queue size: %u\n", m_owner.signalName(id, name), static_cast<unsigned>(size));
}

void CFsmInput::putExternalAll(std::vector<CFsmSignal*>& batch)
{
    const bool traced = m_owner.trace() != nullptr;
    std::vector<std::pair<int, std::size_t>> reports; // id and queue size of appends to trace
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_externalMutex);
        for (CFsmSignal*& signal : batch)
        {
            if (!signal || m_bClosed)
                continue;
            std::unique_ptr<CFsmSignal> owned(signal);
            signal = nullptr;
            const int id = owned->getSignalId();
            m_lstExternal.push_back(std::move(owned));
            if (traced && m_lstExternal.size() > EXTERNAL_WARN_SIZE)
                reports.emplace_back(id, m_lstExternal.size());
        }
        wake = m_externalWaiters > 0;
    }
    for (CFsmSignal* refused : batch)
        delete refused;
    batch.clear();
    if (wake)
        m_externalReady.notify_one();
    for (const auto& report : reports)
        traceLongQueue(report.first, report.second);
}

std::unique_ptr<CFsmSignal> CFsmInput::takeExternal()
{
    std::unique_lock<std::mutex> lock(m_externalMutex);
    while (m_lstExternal.empty() && !m_bClosed)
    {
        ++m_externalWaiters;
        m_externalReady.wait(lock);
        --m_externalWaiters;
    }
    if (m_lstExternal.empty())
        return nullptr;
    std::unique_ptr<CFsmSignal> signal = std::move(m_lstExternal.front());
    m_lstExternal.pop_front();
    return signal;
}

std::size_t CFsmInput::externalCount()
{
    std::lock_guard<std::mutex> lock(m_externalMutex);
    return m_lstExternal.size();
}

void CFsmInput::putInternal(CFsmSignal* signal)
{
    std::unique_ptr<CFsmSignal> owned(signal);
    if (!owned)
        return;
    std::lock_guard<std::mutex> lock(m_internalMutex);
    m_lstInternal.push_back(std::move(owned));
}

std::unique_ptr<CFsmSignal> CFsmInput::popInternal()
{
    std::lock_guard<std::mutex> lock(m_internalMutex);
    if (m_lstInternal.empty())
        return nullptr;
    std::unique_ptr<CFsmSignal> signal = std::move(m_lstInternal.front());
    m_lstInternal.pop_front();
    return signal;
}

void CFsmInput::removeInternal(int id)
{
    if (id == 0)
        return;
    std::lock_guard<std::mutex> lock(m_internalMutex);
    m_lstInternal.erase(std::remove_if(m_lstInternal.begin(), m_lstInternal.end(),
                                       [id](const std::unique_ptr<CFsmSignal>& s)
                                       { return s->getSignalId() == id; }),
                        m_lstInternal.end());
}

std::vector<std::unique_ptr<CFsmSignal>>
CFsmInput::takeInternal(const std::function<bool(const CFsmSignal&)>& match)
{
    std::vector<std::unique_ptr<CFsmSignal>> taken;
    std::lock_guard<std::mutex> lock(m_internalMutex);
    for (std::unique_ptr<CFsmSignal>& signal : m_lstInternal)
        if (match(*signal))
            taken.push_back(std::move(signal));
    m_lstInternal.erase(std::remove(m_lstInternal.begin(), m_lstInternal.end(), nullptr), m_lstInternal.end());
    return taken;
}

void CFsmInput::setSaveBound(tagSaveBound bound)
{
    std::lock_guard<std::mutex> lock(m_savedMutex);
    m_saveBound = std::move(bound);
}

bool CFsmInput::savedFits(const CFsmSignal& signal, std::size_t bytes) const
{
    if (m_savedBytes + bytes > m_saveBound.limitBytes)
        return false;
    const int id = signal.getSignalId();
    const std::vector<int>& once = m_saveBound.keptOnce;
    if (std::find(once.begin(), once.end(), id) == once.end())
        return true;
    return std::none_of(m_lstSaved.begin(), m_lstSaved.end(),
                        [id](const std::unique_ptr<CFsmSignal>& s) { return s->getSignalId() == id; });
}

bool CFsmInput::save(CFsmSignal* signal)
{
    std::unique_ptr<CFsmSignal> owned(signal);
    if (!owned)
        return false;
    const auto* data = dynamic_cast<const CORVSignal*>(owned.get());
    const std::size_t bytes = sizeof(CORVSignal) + (data && data->dataLen() > 0 ? data->dataLen() : 0);
    {
        std::lock_guard<std::mutex> lock(m_savedMutex);
        if (savedFits(*owned, bytes))
        {
            m_savedBytes += bytes;
            m_lstSaved.push_back(std::move(owned));
            return true;
        }
    }
    m_saveDrops.add();
    reportSaveDrops();
    return false;
}

void CFsmInput::reportSaveDrops()
{
    const std::uint64_t dropped = m_saveDrops.dueNow();
    if (dropped == 0)
        return;
    std::size_t limit = 0;
    {
        std::lock_guard<std::mutex> lock(m_savedMutex);
        limit = m_saveBound.limitBytes;
    }
    LOG4CPLUS_WARN(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("FSM")),
                   m_owner.fsmName() << ": " << dropped
                                     << " signals waiting for the next state change dropped (a repeat of one "
                                        "waiting, or past "
                                     << limit << " bytes)");
}

void CFsmInput::releaseSaved()
{
    reportSaveDrops();
    std::lock_guard<std::mutex> savedLock(m_savedMutex);
    if (m_lstSaved.empty())
        return;
    std::lock_guard<std::mutex> internalLock(m_internalMutex);
    while (!m_lstSaved.empty())
    {
        m_lstInternal.push_front(std::move(m_lstSaved.back()));
        m_lstSaved.pop_back();
    }
    m_savedBytes = 0;
}

std::size_t CFsmInput::savedBytes()
{
    std::lock_guard<std::mutex> lock(m_savedMutex);
    return m_savedBytes;
}

void CFsmInput::close()
{
    {
        std::lock_guard<std::mutex> lock(m_externalMutex);
        m_bClosed = true;
    }
    m_externalReady.notify_all();
}

void CFsmInput::clear()
{
    Queue external;
    Queue internal;
    Queue saved;
    {
        std::lock_guard<std::mutex> lock(m_externalMutex);
        external.swap(m_lstExternal);
    }
    {
        std::lock_guard<std::mutex> lock(m_internalMutex);
        internal.swap(m_lstInternal);
    }
    {
        std::lock_guard<std::mutex> lock(m_savedMutex);
        saved.swap(m_lstSaved);
        m_savedBytes = 0;
    }
}
