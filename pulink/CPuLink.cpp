#include "pulink/CPuLink.h"

#include "pulink/CPUSocketInterf.h"
#include "pulink/PuSocksLog.h"

#include "MessageDefragDemo/CMessageReceive.h"
#include "platform/ThreadName.h"

#include <boost/asio/io_context.hpp>

#include <QDebug>

#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

namespace
{
using Sockets = std::vector<std::unique_ptr<CPUSocketInterf>>;

void runIo(const std::shared_ptr<boost::asio::io_context>& io)
{
    platform::nameThisThread("pu-io");
    try
    {
        io->run();
    }
    catch (const std::exception& e)
    {
        LOG4CPLUS_ERROR(puSocksLogger(), "CPuLink::runIo Standard exception: " << e.what());
    }
    catch (...)
    {
        LOG4CPLUS_ERROR(puSocksLogger(), "CPuLink::runIo Unknown exception");
    }
}

// A socket that cannot open is logged and left out; the run keeps the others.
Sockets openSockets(CFsmBase* fsm, const std::shared_ptr<CMessageReceive>& engine,
                    const std::vector<tagPuSocketPlan>& plan, const tagPuLinkConfig& filter,
                    const std::shared_ptr<boost::asio::io_context>& io)
{
    Sockets sockets;
    const std::uint64_t run = CMessageReceive::newRunId();
    bool secondUnitAnnounced = false;
    for (const tagPuSocketPlan& entry : plan)
    {
        if (entry.secondUnit && !secondUnitAnnounced)
        {
            LOG4CPLUS_INFO(puSocksLogger(), "Master/Slave mode setting up additional sockets");
            if (entry.protocol == CPUSocketInterf::PROTOCOL_TCP)
                LOG4CPLUS_INFO(puSocksLogger(), "Setting up TCP connections to dual PU...");
            secondUnitAnnounced = true;
        }
        try
        {
            auto socket = std::make_unique<CPUSocketInterf>(fsm, entry.conf, io, entry.protocol, entry.queue, engine, run);
            socket->setSounderFilter(filter.model, filter.serial);
            sockets.push_back(std::move(socket));
        }
        catch (const std::exception& e)
        {
            LOG4CPLUS_ERROR_FMT(puSocksLogger(), "Not able to open the processing-unit socket %s for queue %d: %s",
                                entry.conf.toString().c_str(), entry.queue, e.what());
        }
    }
    return sockets;
}
} // namespace

struct CPuLink::tagJoinOnExit
{
    std::thread thread;
    ~tagJoinOnExit()
    {
        if (thread.joinable())
            thread.join();
    }
};

CPuLink::CPuLink(CFsmBase* fsm, std::shared_ptr<CMessageReceive> engine) : m_fsm(fsm), m_engine(std::move(engine)) {}

CPuLink::~CPuLink()
{
    std::thread last;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopFor = m_generation;
        last = std::move(m_thread);
    }
    m_changed.notify_all();
    if (last.joinable())
        last.join();
}

bool CPuLink::start(const tagPuLinkConfig& config, std::string& error)
{
    std::lock_guard<std::mutex> serial(m_startMutex);
    const std::shared_ptr<tagJoinOnExit> previous = retireRun();
    std::vector<tagPuSocketPlan> plan;
    if (!planPuSockets(config, plan, error))
    {
        LOG4CPLUS_ERROR(puSocksLogger(), error);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint64_t generation = m_generation + 1;
    m_thread = std::thread([this, generation, plan = std::move(plan), filter = config, previous] {
        receiveThread(generation, plan, filter, previous);
    });
    m_generation = generation;
    return true;
}

std::shared_ptr<CPuLink::tagJoinOnExit> CPuLink::retireRun()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_thread.joinable())
        return nullptr;
    const std::uint64_t running = m_generation;
    m_stopFor = std::max(m_stopFor, running);
    m_changed.notify_all();
    const bool ended = m_changed.wait_for(lock, RESTART_WAIT, [&] { return m_endedGen >= running; });
    auto thread = std::make_shared<tagJoinOnExit>();
    thread->thread = std::move(m_thread);
    lock.unlock();
    if (ended)
        return nullptr; // it has ended: joined as `thread` goes
    LOG4CPLUS_WARN_FMT(puSocksLogger(),
                       "The receive thread of run %llu has not ended after %lld ms; the next run waits for it",
                       static_cast<unsigned long long>(running), static_cast<long long>(RESTART_WAIT.count()));
    return thread;
}

void CPuLink::requestStop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopFor = m_generation;
        std::fputs("main() signals data ready for processing\n", stdout);
        std::fflush(stdout);
    }
    m_changed.notify_all();
}

std::uint64_t CPuLink::generation() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_generation;
}

int CPuLink::waitOpened(std::uint64_t generation, std::chrono::milliseconds deadline) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, deadline, [&] { return m_openedGen >= generation || m_endedGen >= generation; }))
        return -1;
    return m_openedGen == generation ? m_opened : -1;
}

bool CPuLink::waitEnded(std::uint64_t generation, std::chrono::milliseconds deadline) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, deadline, [&] { return m_endedGen >= generation; });
}

void CPuLink::receiveThread(std::uint64_t generation, const std::vector<tagPuSocketPlan>& plan,
                            const tagPuLinkConfig& filter, const std::shared_ptr<tagJoinOnExit>& previous)
{
    platform::nameThisThread("pu-recv");
    try
    {
        if (previous && previous->thread.joinable())
            previous->thread.join();
        runOnce(generation, plan, filter);
    }
    catch (const std::exception& e)
    {
        LOG4CPLUS_ERROR(puSocksLogger(), "CPuLink::receiveThread Standard exception: " << e.what());
    }
    catch (...)
    {
        LOG4CPLUS_ERROR(puSocksLogger(), "CPuLink::receiveThread Unknown exception");
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_endedGen = std::max(m_endedGen, generation);
    }
    m_changed.notify_all();
}

void CPuLink::runOnce(std::uint64_t generation, const std::vector<tagPuSocketPlan>& plan,
                      const tagPuLinkConfig& filter)
{
    auto io = std::make_shared<boost::asio::io_context>();
    Sockets sockets = openSockets(m_fsm, m_engine, plan, filter, io);
    std::thread ioThread;
    try
    {
        ioThread = std::thread(runIo, io);
    }
    catch (const std::exception& e)
    {
        LOG4CPLUS_ERROR(puSocksLogger(), "CPuLink::runOnce Standard exception: " << e.what());
    }
    waitForStop(generation, static_cast<int>(sockets.size()));

    // No socket callback runs once the I/O thread has ended, so nothing reaches a queue after
    // its stop marker.
    io->stop();
    if (ioThread.joinable())
        ioThread.join();
    for (const auto& socket : sockets)
        socket->stop();
    sockets.clear(); // each consumer drains its queue to its own marker
    io.reset();
    qDebug() << "PURecv tread dies";
}

void CPuLink::waitForStop(std::uint64_t generation, int opened)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_openedGen = generation;
    m_opened = opened;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_stopFor >= generation; });
}
