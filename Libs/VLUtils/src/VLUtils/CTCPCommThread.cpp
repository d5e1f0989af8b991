#include "VLUtils/CTCPCommThread.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QTcpSocket>

#include <chrono>

namespace RediVaz_Ov
{
namespace
{

void logLine(const QString& text)
{
    qDebug().noquote() << text;
}

} // namespace

std::atomic<int> CTCPCommThread::s_iRetryPauseMs{CTCPCommThread::START_PAUSE_MS};

CTCPCommThread::CTCPCommThread(qintptr descriptor, QObject* parent)
    : QObject(parent), m_iDescriptor(descriptor), m_pause([this](int ms) { return waitForStop(ms); })
{
}

CTCPCommThread::~CTCPCommThread()
{
    stop();
}

void CTCPCommThread::queuePackage(const QByteArray& package)
{
    m_queueLock.lock();
    m_queue.push_back(package);
    m_queueLock.unlock();
    m_workCount.release();
}

void CTCPCommThread::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_bStop = true;
    }
    m_stopWake.notify_all();
    m_workCount.release(); // wakes process
}

bool CTCPCommThread::waitForStop(int ms)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    return m_stopWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bStop.load(); });
}

int CTCPCommThread::queuedPackages()
{
    m_queueLock.lock();
    const int count = int(m_queue.size());
    m_queueLock.unlock();
    return count;
}

void CTCPCommThread::connectToServer()
{
    if (m_iDescriptor == 0)
    {
        logLine("CTCPCommThread::connectToServer - ERROR - Socket descriptor not set. Unable to connect.");
        return; // no socket whose end could be watched
    }
    m_pSocket = new QTcpSocket(this);
    if (!m_pSocket->setSocketDescriptor(m_iDescriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite))
    {
        logLine("CTCPCommThread::connectToServer - WARNING - socket desc failed");
        return;
    }
    if (!m_pSocket->waitForConnected(1000))
    {
        logLine("CTCPCommThread::connectToServer - ERROR - Could not connect to socket");
        return;
    }
    logLine(QString("CTCPCommThread::connectToServer - INFO - Connectet to %1").arg(m_iDescriptor));
    connect(m_pSocket, &QTcpSocket::disconnected, this, &CTCPCommThread::disconnected);
}

void CTCPCommThread::process()
{
    for (;;)
    {
        m_workCount.acquire();
        if (m_bStop)
            return;
        send_data();
    }
}

bool CTCPCommThread::socketUsable() const
{
    return m_pSocket && m_pSocket->state() != QAbstractSocket::UnconnectedState;
}

void CTCPCommThread::send_data()
{
    m_queueLock.lock();
    if (m_queue.empty())
    {
        m_queueLock.unlock();
        return;
    }
    m_workCount.release(); // the token process took
    while (!m_queue.empty() && !m_bStop)
    {
        const QByteArray package = m_queue.front();
        m_queueLock.unlock();
        m_workCount.tryAcquire();
        if (!socketUsable())
        {
            // The accepted connection cannot come back: wait for the next package (or a stop)
            // instead of spinning on this one.
            logLine("CTCPCommThread::send_data(): Problem transferring data. TCP socket not conneted.");
            return;
        }
        for (int attempt = 1; attempt <= MAX_ATTEMPTS && socketUsable(); ++attempt)
        {
            const bool sent = attemptSend(package);
            if (sent)
                onSendSuccess(package.size());
            const bool goOn = sent || onSendFailure(attempt);
            if (m_pSocket)
                m_pSocket->flush();
            if (sent || !goOn)
                break;
        }
        m_queueLock.lock();
    }
    m_queueLock.unlock();
}

bool CTCPCommThread::attemptSend(const QByteArray& package)
{
    if (m_iHandedOver < package.size())
    {
        const qint64 written =
            m_pSocket->write(package.constData() + m_iHandedOver, package.size() - m_iHandedOver);
        if (written > 0)
            m_iHandedOver += written;
    }
    const QDeadlineTimer deadline(m_iWriteWaitMs);
    while (m_pSocket->bytesToWrite() > 0)
    {
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0 || !m_pSocket->waitForBytesWritten(int(remaining)))
            return false;
    }
    return m_iHandedOver == package.size();
}

void CTCPCommThread::onSendSuccess(int bytes)
{
    s_iRetryPauseMs = SUCCESS_PAUSE_MS;
    m_iHandedOver = 0;
    if (m_bDebug)
        logLine("-");
    logLine(QString("CTCPCommThread::send_data(): Wrote %1 bytes of data").arg(bytes));
    m_queueLock.lock();
    m_queue.pop_front();
    m_queueLock.unlock();
    if (m_bSuccessReport && m_iSendCount++ > SUCCESS_REPORT_EVERY)
    {
        logLine("RediVaz_Ov::CTCPCommThread(): Transmit of data to Grid Engine successful.");
        m_iSendCount = 0;
    }
}

bool CTCPCommThread::onSendFailure(int attempt)
{
    if (m_pause(s_iRetryPauseMs.load()) || m_bStop)
        return false;
    int next = int(s_iRetryPauseMs.load() * 1.75);
    if (m_bDebug)
        logLine("+");
    if (next > MAX_PAUSE_MS)
    {
        if (m_bDebug)
            logLine("S");
        next = MAX_PAUSE_MS;
        if (attempt == 49)
            logLine(
                "CTCPCommThread::send_data(): Problem transferring data. Max failed transmit attempts for "
                "package reached.");
    }
    s_iRetryPauseMs = next;
    return true;
}

void CTCPCommThread::disconnected()
{
    logLine(QString("CTCPCommThread::disconnected - INFO - tcp%1 is closing").arg(m_iDescriptor));
    emit finished();
}

void CTCPCommThread::socketError(QAbstractSocket::SocketError error)
{
    const QString text = m_pSocket ? m_pSocket->errorString() : QString();
    logLine(QString("CTCPCommThread::socketError -%1 %2").arg(int(error)).arg(text));
    emit finished();
}

} // namespace RediVaz_Ov
