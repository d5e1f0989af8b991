#include "pulink/CPUSocketInterf.h"

#include "pulink/CPuUdpReceiver.h"
#include "pulink/CTcpLinkLog.h"
#include "pulink/CUdpIngest.h"
#include "pulink/PuQueues.h"
#include "pulink/PuSocksLog.h"

#include "MessageDefragDemo/CAssembledSlot.h"
#include "MessageDefragDemo/CMessageReceive.h"
#include "fsm/CQueueBudget.h"
#include "net/CTcpClient.h"
#include "platform/ThreadName.h"
#include "util/CDgmCheck.h"

#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <exception>
#include <vector>

CPUSocketInterf::CPUSocketInterf(CFsmBase* fsm, const ua::common::SocketConf& conf,
                                 std::shared_ptr<boost::asio::io_context> io, int protocol, int queueNumber,
                                 std::shared_ptr<CMessageReceive> engine, std::uint64_t run)
    : m_protocol(protocol), m_queueNumber(queueNumber), m_conf(conf), m_io(std::move(io)),
      m_queue(puQueues(queueNumber)), m_engine(engine ? std::move(engine) : CMessageReceive::instance()),
      m_run(run != 0 ? run : CMessageReceive::newRunId()), m_handler(fsm, m_engine, m_run),
      m_assembled(std::make_shared<CAssembledSlot>()), m_consumerId(CPuQueue::newConsumerId())
{
    if (m_protocol == PROTOCOL_UDP)
    {
        LOG4CPLUS_INFO_FMT(puSocksLogger(), "Opening UDP socket for address %s. Using queue %d",
                           m_conf.toString().c_str(), m_queueNumber);
        openUdp();
    }
    else
    {
        LOG4CPLUS_INFO_FMT(puSocksLogger(), "Opening TCP socket for address %s. Using queue %d",
                           m_conf.toString().c_str(), m_queueNumber);
        openTcp();
    }
    // The interface of the run made last takes every joined datagram of the run, whichever
    // socket its partitions came from.
    m_engine->registerConsumer(m_assembled, m_run);
    try
    {
        m_consumer = std::thread(&CPUSocketInterf::consumeQueue, this);
        m_assembledPoster = std::thread(&CPUSocketInterf::waitForAssembled, this);
    }
    catch (...)
    {
        shutDown();
        throw;
    }
}

CPUSocketInterf::~CPUSocketInterf()
{
    shutDown();
}

void CPUSocketInterf::shutDown()
{
    stop();
    if (m_consumer.joinable())
        m_consumer.join();
    // What the consumer handed the engine is delivered within this run, not to a later one.
    if (!m_engine->waitProcessed(ENGINE_WAIT))
        LOG4CPLUS_WARN(puSocksLogger(), "Reassembly engine still busy at the socket's stop");
    m_engine->unregisterConsumer(m_assembled);
    m_assembled->close();
    if (m_assembledPoster.joinable())
        m_assembledPoster.join();
}

void CPUSocketInterf::openUdp()
{
    m_udp = std::make_shared<CPuUdpReceiver>(*m_io);
    m_udp->setLogCallback([](const std::string& text) { LOG4CPLUS_DEBUG(puSocksLogger(), text); });
    m_udpIngest = std::make_shared<CUdpIngest>(m_queue);
    m_udp->setDataCallback([ingest = m_udpIngest](CDgmBytes dgm)
                           { ingest->handlePUDataUDP(std::move(dgm)); });
    m_udp->open(m_conf.port, m_conf.address);
    LOG4CPLUS_INFO_FMT(puSocksLogger(), "Receive buffer size granted: %d", m_udp->grantedBuffer());
}

void CPUSocketInterf::openTcp()
{
    m_tcp = std::make_unique<ua::pusocktcp::client>(*m_io);
    CPuQueue* queue = &m_queue;
    // The handler runs on the client's I/O thread only; pushAll empties `marked`, so every read
    // reuses its room.
    m_tcp->set_data_handler([queue, marked = std::make_shared<std::vector<CDgmBytes>>()](
                                std::vector<ua::pusocktcp::tcp_record>& records)
                            { handlePUDataTCP(records, *marked, *queue); });
    // TCP can hold the sender back: reading pauses while the queue budget could not take what
    // one read may complete, so a fast stream is slowed instead of dropped.
    m_tcp->set_read_gate([queue] { return tcpReadRoom(queue->budget()); });
    m_tcp->set_log_handler([log = std::make_shared<CTcpLinkLog>(puSocksLogger())](const std::string& text)
                           { log->report(text); });
    m_tcp->connect(m_conf.toString());
}

std::size_t CPUSocketInterf::tcpReadRoom(const CQueueBudget& budget)
{
    const std::uint64_t cap = std::min<std::uint64_t>(budget.limit(), TCP_BACKLOG);
    const std::uint64_t held = budget.held();
    if (held + TCP_READ_ROOM > cap)
        return 0;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(cap - held - TCP_RECORD_ROOM, ua::pusocktcp::client::READ_SIZE));
}

void CPUSocketInterf::handlePUDataTCP(std::vector<ua::pusocktcp::tcp_record>& records,
                                      std::vector<CDgmBytes>& marked, CPuQueue& queue)
{
    marked.reserve(records.size());
    for (ua::pusocktcp::tcp_record& record : records)
    {
        if (!record.bytes)
            continue;
        if (!CDgmCheck::checkMarker(DgmView(record.data(), record.size())))
        {
            LOG4CPLUS_WARN(puSocksLogger(), "Invalid datagram: # not found");
            continue;
        }
        const int length = static_cast<int>(record.size());
        marked.emplace_back(std::move(record.bytes), length);
    }
    queue.pushAll(marked);
}

void CPUSocketInterf::stop()
{
    if (m_stopped.exchange(true))
        return;
    try
    {
        if (m_udp)
            m_udp->close();
        if (m_tcp)
            m_tcp->close();
    }
    catch (const std::exception& e)
    {
        LOG4CPLUS_ERROR(puSocksLogger(), "CPUSocketInterf::stop Standard exception: " << e.what());
    }
    m_queue.pushStopMarker(m_consumerId);
}

unsigned short CPUSocketInterf::localPort() const
{
    return m_udp ? m_udp->localPort() : 0;
}

int CPUSocketInterf::grantedBuffer() const
{
    return m_udp ? m_udp->grantedBuffer() : 0;
}

// The signals of a taken batch are posted POST_BATCH at a time: one lock of the machine's queue
// and at most one wake-up of its dispatcher for each, not one per datagram.
void CPUSocketInterf::consumeQueue()
{
    platform::nameThisThread("pu-consume-" + std::to_string(m_queueNumber));
    PuQueueBatch batch;
    std::vector<CFsmSignal*> posts;
    posts.reserve(POST_BATCH);
    for (;;)
    {
        m_queue.takeAll(batch, DROP_REPORT_INTERVAL);
        while (!batch.empty())
        {
            tagPuQueueItem item = std::move(batch.front());
            batch.pop_front();
            if (!item.isStopMarker())
            {
                handleQueued(std::move(item.dgm), posts);
                if (posts.size() >= POST_BATCH)
                    m_handler.postAll(posts);
                continue;
            }
            if (item.stopFor == m_consumerId)
            {
                m_handler.postAll(posts);
                m_queue.giveBack(batch); // what follows is not this consumer's
                return;
            }
            // else a marker for a consumer that has gone
        }
        m_handler.postAll(posts);
        reportQueueDrops(m_queue.budget());
    }
}

// The datagram's charge in the queue budget goes over to its signal, or is given back here
// (the engine charges what it takes on its own).
void CPUSocketInterf::handleQueued(CDgmBytes dgm, std::vector<CFsmSignal*>& posts)
{
    const auto bytes = static_cast<std::size_t>(dgm.length());
    try
    {
        if (m_handler.CallbackHandl(std::move(dgm), std::string(), &posts))
            return;
    }
    catch (const std::exception& e)
    {
        LOG4CPLUS_ERROR(puSocksLogger(), "CPUSocketInterf::consumeQueue Standard exception: " << e.what());
    }
    catch (...)
    {
        LOG4CPLUS_ERROR(puSocksLogger(), "CPUSocketInterf::consumeQueue Unknown exception");
    }
    m_queue.budget().release(bytes);
}

void CPUSocketInterf::waitForAssembled()
{
    platform::nameThisThread("pu-joined-" + std::to_string(m_queueNumber));
    CDgmBytes dgm;
    while (m_assembled->take(dgm))
    {
        try
        {
            m_handler.postAssembled(std::move(dgm));
        }
        catch (const std::exception& e)
        {
            LOG4CPLUS_ERROR(puSocksLogger(),
                            "CPUSocketInterf::waitForAssembled Standard exception: " << e.what());
        }
        catch (...)
        {
            LOG4CPLUS_ERROR(puSocksLogger(), "CPUSocketInterf::waitForAssembled Unknown exception");
        }
    }
}
