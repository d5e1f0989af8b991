#pragma once
// The datagram subscriber: serves the sounder's subscriptions of the suite table datagram_dist.
// A text handed to sendDatagram goes by UDP to every subscription whose key equals its type
// (case-sensitive, whole text), thinned per subscription by its send mode (distr_mode):
//   1 every text (rows with a non-zero udp_tcp are skipped: there is no TCP transport);
//   2 every N-th text, N = distr_param (the 1st, the N+1-th, ...);
//   3 at most one text per distr_param ms, the others dropped;
//   4 the latest text: sent at once when none is kept for the type, else it replaces the kept
//     one; the 500 ms report timer sends the kept text again every distr_param ms.
// Modes 2 to 4 send by UDP whatever udp_tcp holds. Texts whose type contains "#MWC" or "#MST"
// are never sent; "#M" texts are partitioned (partitionDatagram) while a "#MRZ" subscription
// exists.
//
// Threads: the object lives in its own QThread, which alone touches the subscriptions, their
// send states, the kept texts, the report timer and the send socket, so none of them needs a
// lock. sendDatagram, sendWhole and fnReadSubscription may be called from any thread: they
// hand their work to that thread by queued invocation, in call order. The rows are read on a
// reader thread of their own (CSubscriptionReader). Intervals run on a monotonic clock.
//
// Life, for the owner (another thread):
//   auto* subscriber = new CDatagramSubscribe(model, serial);         // its thread runs
//   connect(owner, &Owner::startSignal, subscriber, &CDatagramSubscribe::initJob, Qt::QueuedConnection);
//   emit startSignal();                                                // reads rows, starts the timer
//   subscriber->sendDatagram("$VLR12", sentence);                      // any time, any thread
//   subscriber->fnReadSubscription(model, serial);                     // "$VLORV,471"
//   delete subscriber;  // delivers what was handed over, ends and joins its thread; waits for a
//                       // database that does not answer at most CSubscriptionReader::kStopWaitMs
// The destructor must not run on the subscriber's own thread.

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/CBaseSubscribe.h"
#include "db/DbRecords.h"
#include "distribution/CSubscriptionReader.h"

class QTimer;
class QUdpSocket;

class CDatagramSubscribe : public CBaseSubscribe
{
    Q_OBJECT

public:
    // Milliseconds on a monotonic clock (never stepped); tests replace it.
    using MonotonicClock = std::function<qint64()>;

    static constexpr int kReportIntervalMs = 500;

    // Starts the subscriber's thread; no subscriptions are read before initJob (count 0).
    CDatagramSubscribe(int soundertype, int serialnumber, MonotonicClock clock = {});
    ~CDatagramSubscribe() override;

    // Hands a text to the subscriptions of its type; returns 0. Nothing is handed over while no
    // subscription is held.
    int sendDatagram(QString type, QByteArray data) override;
    // As sendDatagram, without the type filter and the partitioning; returns 0.
    int sendWhole(QString type, QByteArray data);

    // Reads the subscriptions of the sounder again; the new rows replace the old ones on the
    // subscriber's thread once read, which resets every send state and forgets the kept texts.
    // Returns at once.
    void fnReadSubscription(int soundertype, int serialnumber);

    // The number of subscriptions after the last read.
    int subscriptionCount() const { return m_subscriptionCount.load(); }

public slots:
    // Reads the subscriptions and starts the report timer. Runs on the subscriber's thread.
    void initJob();
    // Stops and deletes the report timer.
    void stopJob();
    // The report timer's tick: sends the kept texts of mode 4 that are due.
    void reportTimeoutNewFmt();

private:
    enum ESendMode
    {
        SEND_EVERY = 1,
        SEND_EVERY_NTH = 2,
        SEND_INTERVAL = 3,
        SEND_LATEST = 4,
    };

    struct tagSubscription
    {
        tagDatagramDist row;
        QHostAddress address;
        quint16 port;
        // Mode 2: the countdown to the next send; modes 3 and 4: the next send time (clock ms).
        qint64 state;
    };

    // On the subscriber's thread.
    void applySubscriptions(bool ok, const CSubscriptionReader::Rows& rows);
    void addSubscription(const tagDatagramDist& row);
    void deliver(const QString& type, const QByteArray& data);
    void sendToSubscribers(const std::string& type, const QByteArray& data);
    // The bytes written, or -1.
    qint64 sendTo(const tagSubscription& subscription, const QByteArray& data);
    void releaseThreadObjects();

    QThread m_thread;
    const int m_soundertype;
    const int m_serialnumber;
    const MonotonicClock m_clock;
    // Key: the datagram type; among rows of one key the row read last comes first.
    std::multimap<std::string, tagSubscription> m_subscriptions;
    // Mode 4: the latest text of each type.
    std::map<std::string, QByteArray> m_latest;
    std::unique_ptr<QTimer> m_reportTimer;
    std::unique_ptr<QUdpSocket> m_socket;
    std::atomic<int> m_subscriptionCount{0};
    CSubscriptionReader m_reader;
};
