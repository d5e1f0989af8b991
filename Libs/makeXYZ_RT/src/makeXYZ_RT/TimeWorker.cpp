#include "makeXYZ_RT/TimeWorker.h"

#include "makeXYZ_RT/CDataDistributor.h"

#include <QDebug>

#include <chrono>

void TimeWorker::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_bStop = true;
    }
    m_stopWake.notify_all();
}

void TimeWorker::doWork(CDataDistributor* parent)
{
    connect(this, &TimeWorker::resultReady, parent, &CDataDistributor::reportTimeoutNewFmt);
    connect(this, &TimeWorker::reportNow, parent, &CDataDistributor::reportTimeoutNewFmt);
    emit resultReady();
    std::unique_lock<std::mutex> lock(m_stopMutex);
    while (
        !m_stopWake.wait_for(lock, std::chrono::milliseconds(INTERVAL_MS), [this] { return m_bStop.load(); }))
        emit reportNow();
}

void TimeWorker::doAgain()
{
    qDebug().noquote() << "doAagain..... ";
}
