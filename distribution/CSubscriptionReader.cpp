#include "distribution/CSubscriptionReader.h"

#include <log4cplus/loggingmacros.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "db/CDBoperations.h"
#include "db/CMessages.h"
#include "db/SuiteDatabase.h"
#include "distribution/SubscriberLogger.h"
#include "platform/ThreadName.h"

// What the reader's thread shares with its owner; it outlives the owner when the thread is
// left to end on its own.
struct tagReaderShared
{
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::pair<int, int>> request; // soundertype, serialnumber
    CSubscriptionReader::ResultHandler handler;
    bool stopping = false;
    bool finished = false;
};

namespace
{

// The instance name of the subscriber's database object (names its error log).
const char* const kDatabaseName = "Unknown";

std::atomic<int> s_runningThreads{0};

std::optional<std::pair<int, int>> nextRequest(tagReaderShared& shared)
{
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.changed.wait(lock, [&] { return shared.stopping || shared.request; });
    if (shared.stopping)
        return std::nullopt;
    return std::exchange(shared.request, std::nullopt);
}

bool stopping(tagReaderShared& shared)
{
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.stopping;
}

bool connectDatabase(CDBoperations& database, CMessages& poster, tagReaderShared& shared)
{
    if (connectSuiteDatabase(database, poster) != 0)
    {
        LOG4CPLUS_ERROR(subscriberLogger(),
                        "CDatagramSubscribe::initJob - ERROR - cannot connect to the suite database; "
                        "no subscriptions are served");
        return false;
    }
    if (stopping(shared))
        return true;
    int version = 0;
    char* name = nullptr;
    if (database.readVersion(&version, &name) == 0)
        LOG4CPLUS_DEBUG(subscriberLogger(), "CDatagramSubscribe using database ver.: " << version << " proc: "
                                                                                       << (name ? name : ""));
    delete[] name;
    return true;
}

bool readRows(CDBoperations& database, const std::pair<int, int>& sounder, CSubscriptionReader::Rows& rows)
{
    tagDatagramDist* array = nullptr;
    int count = 0;
    const int rc = database.readDatagramDistribution(sounder.first, sounder.second, &array, &count);
    if (rc == 0 && array)
        rows.assign(array, array + count);
    std::free(array);
    return rc == 0;
}

void deliver(tagReaderShared& shared, bool ok, CSubscriptionReader::Rows rows)
{
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.handler && !shared.stopping)
        shared.handler(ok, std::move(rows));
}

void runReader(const std::shared_ptr<tagReaderShared>& shared)
{
    {
        // The pair is made, used and freed on this thread only.
        CDBoperations database(kDatabaseName);
        CMessages poster;
        bool connected = false;
        while (const std::optional<std::pair<int, int>> request = nextRequest(*shared))
        {
            if (!connected)
                connected = connectDatabase(database, poster, *shared);
            if (stopping(*shared))
                break;
            CSubscriptionReader::Rows rows;
            const bool ok = connected && readRows(database, *request, rows);
            deliver(*shared, ok, std::move(rows));
        }
    }
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->finished = true;
    }
    shared->changed.notify_all();
    --s_runningThreads;
}

} // namespace

CSubscriptionReader::CSubscriptionReader(ResultHandler handler)
    : m_shared(std::make_shared<tagReaderShared>())
{
    m_shared->handler = std::move(handler);
    ++s_runningThreads;
    m_thread = std::thread(
        [shared = m_shared]
        {
            platform::nameThisThread("sub-reader");
            runReader(shared);
        });
}

CSubscriptionReader::~CSubscriptionReader()
{
    stop();
}

void CSubscriptionReader::requestRead(int soundertype, int serialnumber)
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (m_shared->stopping)
            return;
        m_shared->request = std::make_pair(soundertype, serialnumber);
    }
    m_shared->changed.notify_all();
}

void CSubscriptionReader::stop()
{
    if (!m_thread.joinable())
        return;
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->stopping = true;
    m_shared->request.reset();
    m_shared->handler = nullptr;
    m_shared->changed.notify_all();
    const bool ended = m_shared->changed.wait_for(lock, std::chrono::milliseconds(kStopWaitMs),
                                                  [this] { return m_shared->finished; });
    lock.unlock();
    if (ended)
    {
        m_thread.join();
        return;
    }
    LOG4CPLUS_WARN(subscriberLogger(),
                   "CDatagramSubscribe - WARNING - the suite database did not answer within "
                       << kStopWaitMs << " ms; its reader is left to end on its own");
    m_thread.detach();
}

int CSubscriptionReader::runningThreads()
{
    return s_runningThreads.load();
}
