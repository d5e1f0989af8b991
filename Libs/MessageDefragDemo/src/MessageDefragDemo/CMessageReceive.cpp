#include "MessageDefragDemo/CMessageReceive.h"

#include "MessageDefragDemo/AssemblyLog.h"
#include "fsm/CQueueBudget.h"
#include "platform/ThreadName.h"

#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>

std::shared_ptr<CMessageReceive> CMessageReceive::instance()
{
    static std::mutex creation;
    static std::shared_ptr<CMessageReceive> engine;
    std::lock_guard<std::mutex> lock(creation);
    if (!engine)
        engine = std::make_shared<CMessageReceive>(reconstructModeFromEnv());
    return engine;
}

int CMessageReceive::reconstructModeFromEnv()
{
    const char* value = std::getenv("DO_MWC_RECONSTRUCT");
    if (!value || !*value)
        return 0;
    char* end = nullptr;
    errno = 0;
    const long mode = std::strtol(value, &end, 10);
    if (errno != 0 || *end != '\0' || mode < INT_MIN || mode > INT_MAX)
        return 0;
    return static_cast<int>(mode);
}

CMessageReceive::CMessageReceive(int reconstructMode, CFragmentAssembler::Clock steadyMs,
                                 CFragmentAssembler::Clock wallMs)
    : m_assembler(reconstructMode, std::move(steadyMs), std::move(wallMs))
{
    logBanner(reconstructMode);
    m_worker = std::thread(&CMessageReceive::workerThread, this);
}

CMessageReceive::~CMessageReceive()
{
    {
        std::lock_guard<std::mutex> lock(m_inputMutex);
        m_stop = true;
    }
    m_inputReady.notify_all();
    m_processed.notify_all();
    {
        std::lock_guard<std::mutex> lock(m_consumerMutex);
        for (const Consumer& consumer : m_consumers)
            consumer.first->interrupt();
    }
    m_consumerChanged.notify_all();
    m_worker.join();
}

void CMessageReceive::logBanner(int reconstructMode)
{
    LOG4CPLUS_INFO(assemblyLogger(), "\n############################################## NEW RUN "
                                     "##########################################\n");
    LOG4CPLUS_INFO(assemblyLogger(),
                   "Logging started: " << ctimeNow() << "\n\n"
                                       << "#MWC Reconstruct environment setting: DO_MWC_RECONSTRUCT = "
                                       << reconstructMode << "\n"
                                       << "where 0 = no reconstruct, 1 = reconstruct using dummy values, 2 "
                                          "reconstruct with existing fragments.\n"
                                       << "Note: If environment variable is changed ORV must be restarted to "
                                          "take effect.\n");
}

std::uint64_t CMessageReceive::newRunId()
{
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

void CMessageReceive::push(CDgmBytes partition, bool atFront, std::uint64_t run)
{
    if (partition.empty())
        return;
    CQueueBudget::instance().charge(static_cast<std::size_t>(partition.length()));
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_inputMutex);
        tagInput input{std::move(partition), run};
        if (atFront)
            m_input.push_front(std::move(input));
        else
            m_input.push_back(std::move(input));
        ++m_pushedSeq;
        wake = m_workerWaiting;
    }
    if (wake)
        m_inputReady.notify_one();
}

bool CMessageReceive::waitProcessed(std::chrono::milliseconds deadline)
{
    std::unique_lock<std::mutex> lock(m_inputMutex);
    const std::uint64_t target = m_pushedSeq;
    return m_processed.wait_for(lock, deadline, [&] { return m_doneSeq >= target || m_stop; });
}

void CMessageReceive::registerConsumer(std::shared_ptr<CAssembledSlot> slot, std::uint64_t run)
{
    if (!slot)
        return;
    {
        std::lock_guard<std::mutex> lock(m_consumerMutex);
        m_consumers.emplace_back(std::move(slot), run);
    }
    m_consumerChanged.notify_all();
}

void CMessageReceive::unregisterConsumer(const std::shared_ptr<CAssembledSlot>& slot)
{
    std::lock_guard<std::mutex> lock(m_consumerMutex);
    m_consumers.erase(std::remove_if(m_consumers.begin(), m_consumers.end(),
                                     [&](const Consumer& c) { return c.first == slot; }),
                      m_consumers.end());
}

bool CMessageReceive::stopping()
{
    std::lock_guard<std::mutex> lock(m_inputMutex);
    return m_stop;
}

void CMessageReceive::workerThread()
{
    platform::nameThisThread("reassembly");
    std::deque<tagInput> batch;
    for (;;)
    {
        std::uint64_t batchEnd = 0;
        {
            std::unique_lock<std::mutex> lock(m_inputMutex);
            while (m_input.empty() && !m_stop)
            {
                m_workerWaiting = true;
                m_inputReady.wait(lock);
                m_workerWaiting = false;
            }
            if (m_input.empty())
                return;
            batch.swap(m_input);
            batchEnd = m_pushedSeq;
        }
        process(batch);
        {
            std::lock_guard<std::mutex> lock(m_inputMutex);
            m_doneSeq = batchEnd;
        }
        m_processed.notify_all();
    }
}

void CMessageReceive::process(std::deque<tagInput>& batch)
{
    std::size_t bytes = 0;
    for (const tagInput& input : batch)
        bytes += static_cast<std::size_t>(input.partition.length());
    CQueueBudget::instance().release(bytes); // from here on the assembler's own bound holds them
    std::vector<CDgmBytes> joined;
    for (tagInput& input : batch)
    {
        try
        {
            joined.clear();
            m_assembler.processDatagram(std::move(input.partition), joined, input.run);
            for (CDgmBytes& whole : joined)
                deliver(std::move(whole), input.run);
        }
        catch (const std::exception& e)
        {
            LOG4CPLUS_ERROR(assemblyLogger(),
                            "CMessageReceive::workerThread Standard exception: " << e.what());
        }
        catch (...)
        {
            LOG4CPLUS_ERROR(assemblyLogger(), "CMessageReceive::workerThread Unknown exception");
        }
    }
    batch.clear();
}

std::shared_ptr<CAssembledSlot> CMessageReceive::waitForConsumer()
{
    std::unique_lock<std::mutex> lock(m_consumerMutex);
    m_consumerChanged.wait(lock, [this] { return !m_consumers.empty() || stopping(); });
    return m_consumers.empty() ? nullptr : m_consumers.back().first;
}

std::shared_ptr<CAssembledSlot> CMessageReceive::consumerOfRun(std::uint64_t run)
{
    std::lock_guard<std::mutex> lock(m_consumerMutex);
    for (auto it = m_consumers.rbegin(); it != m_consumers.rend(); ++it)
        if (it->second == run)
            return it->first;
    return nullptr;
}

void CMessageReceive::deliver(CDgmBytes dgm, std::uint64_t run)
{
    while (!stopping())
    {
        std::shared_ptr<CAssembledSlot> slot = run == 0 ? waitForConsumer() : consumerOfRun(run);
        if (!slot && run != 0)
        {
            LOG4CPLUS_WARN(assemblyLogger(),
                           "Datagram assembly: joined datagram of a stopped link run dropped ("
                               << dgm.length() << " bytes)");
            return;
        }
        if (!slot || slot->put(dgm))
            return;
        unregisterConsumer(slot); // closed: wait for the next consumer
    }
}
