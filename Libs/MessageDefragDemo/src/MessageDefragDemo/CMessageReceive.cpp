#include "MessageDefragDemo/CMessageReceive.h"

#include "MessageDefragDemo/AssemblyLog.h"

#include <log4cplus/loggingmacros.h>

#include <algorithm>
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
    {
        std::lock_guard<std::mutex> lock(m_consumerMutex);
        for (const std::shared_ptr<CAssembledSlot>& slot : m_consumers)
            slot->interrupt();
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

void CMessageReceive::push(CDgmBytes partition, bool atFront)
{
    if (partition.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_inputMutex);
        if (atFront)
            m_input.push_front(std::move(partition));
        else
            m_input.push_back(std::move(partition));
    }
    m_inputReady.notify_one();
}

void CMessageReceive::registerConsumer(std::shared_ptr<CAssembledSlot> slot)
{
    if (!slot)
        return;
    {
        std::lock_guard<std::mutex> lock(m_consumerMutex);
        m_consumers.push_back(std::move(slot));
    }
    m_consumerChanged.notify_all();
}

void CMessageReceive::unregisterConsumer(const std::shared_ptr<CAssembledSlot>& slot)
{
    std::lock_guard<std::mutex> lock(m_consumerMutex);
    m_consumers.erase(std::remove(m_consumers.begin(), m_consumers.end(), slot), m_consumers.end());
}

bool CMessageReceive::stopping()
{
    std::lock_guard<std::mutex> lock(m_inputMutex);
    return m_stop;
}

void CMessageReceive::workerThread()
{
    std::deque<CDgmBytes> batch;
    std::vector<CDgmBytes> joined;
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock(m_inputMutex);
            m_inputReady.wait(lock, [this] { return !m_input.empty() || m_stop; });
            if (m_input.empty())
                return;
            batch.swap(m_input);
        }
        for (CDgmBytes& partition : batch)
        {
            try
            {
                joined.clear();
                m_assembler.processDatagram(std::move(partition), joined);
                for (CDgmBytes& whole : joined)
                    deliver(std::move(whole));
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
}

std::shared_ptr<CAssembledSlot> CMessageReceive::waitForConsumer()
{
    std::unique_lock<std::mutex> lock(m_consumerMutex);
    m_consumerChanged.wait(lock, [this] { return !m_consumers.empty() || stopping(); });
    return m_consumers.empty() ? nullptr : m_consumers.back();
}

void CMessageReceive::deliver(CDgmBytes dgm)
{
    while (!stopping())
    {
        std::shared_ptr<CAssembledSlot> slot = waitForConsumer();
        if (!slot || slot->put(dgm))
            return;
        unregisterConsumer(slot); // closed: wait for the next consumer
    }
}
