#pragma once
// Sends queued data packages to the grid engine over an already accepted TCP connection,
// retrying each package with a growing pause that all senders of the process share.
//
// Threads: connectToServer, process and send_data run on the worker's own thread, which owns
// the socket. Producers on any thread call queuePackage; any thread may call stop. The queue
// lock (m_queueLock) guards m_queue; m_workCount holds one token per queued package. m_bStop is
// atomic; m_stopMutex guards nothing but the pause's wake-up.

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QSemaphore>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class QTcpSocket;

namespace RediVaz_Ov
{

class CTCPCommThread : public QObject
{
    Q_OBJECT

public:
    static constexpr int MAX_ATTEMPTS = 50;
    static constexpr int WRITE_WAIT_MS = 30000;
    static constexpr int START_PAUSE_MS = 500;
    static constexpr int SUCCESS_PAUSE_MS = 25;
    static constexpr int MAX_PAUSE_MS = 500000;
    static constexpr int SUCCESS_REPORT_EVERY = 1000;

    // Waits `ms` before the next attempt; true when the worker is to stop instead.
    using PauseFn = std::function<bool(int ms)>;

    // `descriptor`: the accepted connection; 0 = not set.
    explicit CTCPCommThread(qintptr descriptor, QObject* parent = nullptr);
    ~CTCPCommThread() override;

    // Any thread. Queues a copy of the package and wakes the worker.
    void queuePackage(const QByteArray& package);
    // Any thread. Ends a pause at once and makes process return.
    void stop();
    bool stopRequested() const { return m_bStop.load(); }
    // Sleeps up to `ms` unless a stop comes first; true when stopped.
    bool waitForStop(int ms);
    int queuedPackages();

    void setSuccessReport(bool on) { m_bSuccessReport = on; }
    void setDebug(bool on) { m_bDebug = on; }
    // For tests: a shorter write wait, and a pause of their own (default: waitForStop).
    void setWriteWaitMs(int ms) { m_iWriteWaitMs = ms; }
    void setPause(PauseFn pause) { m_pause = std::move(pause); }

    // The process-wide retry pause, and its reset to the start value.
    static int retryPauseMs() { return s_iRetryPauseMs.load(); }
    static void resetRetryPause() { s_iRetryPauseMs = START_PAUSE_MS; }

signals:
    void finished();

public slots:
    void connectToServer();
    void process();
    void disconnected();
    void socketError(QAbstractSocket::SocketError error);

private:
    void send_data();
    bool socketUsable() const;
    // One attempt at the first package; true when all its bytes have left the socket's buffer.
    bool attemptSend(const QByteArray& package);
    void onSendSuccess(int bytes);
    // False when the worker is to stop.
    bool onSendFailure(int attempt);

    static std::atomic<int> s_iRetryPauseMs;

    std::atomic<bool> m_bStop{false};
    QTcpSocket* m_pSocket = nullptr; // child of this object, worker's thread
    const qintptr m_iDescriptor;
    int m_iSendCount = 0;
    bool m_bSuccessReport = false;
    bool m_bDebug = false;
    int m_iWriteWaitMs = WRITE_WAIT_MS;
    // Bytes of the first package already handed to the socket: a retry waits for them instead
    // of writing them again.
    qint64 m_iHandedOver = 0;
    PauseFn m_pause;

    // A std::mutex, not a semaphore: QSemaphore waits inside the uninstrumented Qt library, so
    // ThreadSanitizer would not see it order the queue's accesses.
    std::mutex m_queueLock;
    QSemaphore m_workCount{0};
    std::deque<QByteArray> m_queue; // guarded by m_queueLock

    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
};

} // namespace RediVaz_Ov
