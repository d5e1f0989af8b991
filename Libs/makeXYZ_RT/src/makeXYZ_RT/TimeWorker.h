#pragma once
// Drives a distributor's "#MND" tick from a thread of its own: once at start, then every
// INTERVAL_MS until stopped.
//
// Threads: doWork runs on the worker's thread and returns after stop (from any thread); the
// ticks run where the distributor lives (queued).

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>

class CDataDistributor;

class TimeWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr int INTERVAL_MS = 500;

    explicit TimeWorker(QObject* parent = nullptr) : QObject(parent) {}
    // Any thread: ends doWork's wait at once.
    void stop();

signals:
    void resultReady();
    void reportNow();

public slots:
    void doWork(CDataDistributor* parent);
    void doAgain();

private:
    std::atomic<bool> m_bStop{false};
    std::mutex m_stopMutex; // guards nothing but the wake-up
    std::condition_variable m_stopWake;
};
