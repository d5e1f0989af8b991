#pragma once
// Reads a sounder's subscription rows (datagram_dist) through a database object and message
// poster of its own, on a thread of its own. Nobody waits on the database: a connect or read
// that hangs (an unreachable data source, a database held locked by another process) delays
// only this thread, and stop() waits for it a bounded time.

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "db/DbRecords.h"

struct tagReaderShared;

class CSubscriptionReader
{
public:
    using Rows = std::vector<tagDatagramDist>;
    // Runs on the reader's thread, never once stop() has begun. ok is false when the database
    // could not be connected or read; rows are then empty.
    using ResultHandler = std::function<void(bool ok, Rows rows)>;

    static constexpr int kStopWaitMs = 2000;

    explicit CSubscriptionReader(ResultHandler handler);
    ~CSubscriptionReader(); // stop()

    CSubscriptionReader(const CSubscriptionReader&) = delete;
    CSubscriptionReader& operator=(const CSubscriptionReader&) = delete;

    // Asks for a read of the sounder's rows; the database is connected first while it is not
    // (again after a failed connect). A request that has not begun yet is replaced by the
    // newer one. Any thread.
    void requestRead(int soundertype, int serialnumber);

    // Drops the pending request and the handler, then waits at most kStopWaitMs for the
    // thread. A thread still inside a database call after that is left to end on its own: it
    // makes no further call and frees its database pair when the call returns.
    void stop();

    // Reader threads still running, those left to end on their own included.
    static int runningThreads();

private:
    std::shared_ptr<tagReaderShared> m_shared;
    std::thread m_thread;
};
