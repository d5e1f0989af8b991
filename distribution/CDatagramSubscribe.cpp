#include "distribution/CDatagramSubscribe.h"

#include <QMetaObject>
#include <QTimer>
#include <QUdpSocket>

#include <log4cplus/loggingmacros.h>

#include <exception>
#include <utility>

#include "distribution/DatagramPartition.h"
#include "distribution/SubscriberLogger.h"
#include "util/SteadyClock.h"

namespace
{

qint64 steadyClockMs()
{
    return static_cast<qint64>(steadyNowMs());
}

// Runs a handler of the subscriber's thread; an exception ends there, logged.
template <typename Handler> void guarded(const char* method, Handler&& handler)
{
    try
    {
        handler();
    }
    catch (const std::exception& e)
    {
        LOG4CPLUS_ERROR(subscriberLogger(),
                        "CDatagramSubscribe::" << method << " Standard exception: " << e.what());
    }
    catch (...)
    {
        LOG4CPLUS_ERROR(subscriberLogger(), "CDatagramSubscribe::" << method << " Unknown exception");
    }
}

} // namespace

CDatagramSubscribe::CDatagramSubscribe(int soundertype, int serialnumber, MonotonicClock clock)
    : m_soundertype(soundertype), m_serialnumber(serialnumber),
      m_clock(clock ? std::move(clock) : MonotonicClock(steadyClockMs)),
      m_reader(
          [this](bool ok, CSubscriptionReader::Rows rows)
          {
              QMetaObject::invokeMethod(
                  this,
                  [this, ok, rows = std::move(rows)]
                  { guarded("fnReadSubscription", [&] { applySubscriptions(ok, rows); }); },
                  Qt::QueuedConnection);
          })
{
    m_thread.setObjectName(QStringLiteral("subscriber"));
    moveToThread(&m_thread);
    m_thread.start(QThread::InheritPriority);
}

CDatagramSubscribe::~CDatagramSubscribe()
{
    m_reader.stop();
    // Queued behind every text handed over before, so those are still delivered.
    QMetaObject::invokeMethod(
        this,
        [this]
        {
            releaseThreadObjects();
            m_thread.quit();
        },
        Qt::QueuedConnection);
    m_thread.wait();
}

int CDatagramSubscribe::sendDatagram(QString type, QByteArray data)
{
    if (m_subscriptionCount.load() == 0)
        return 0;
    if (type.contains(QLatin1String("#MWC")) || type.contains(QLatin1String("#MST")))
        return 0;
    QMetaObject::invokeMethod(
        this, [this, type = std::move(type), data = std::move(data)] { deliver(type, data); },
        Qt::QueuedConnection);
    return 0;
}

int CDatagramSubscribe::sendWhole(QString type, QByteArray data)
{
    if (m_subscriptionCount.load() == 0)
        return 0;
    QMetaObject::invokeMethod(
        this,
        [this, type = std::move(type), data = std::move(data)]
        { guarded("sendWhole", [&] { sendToSubscribers(type.toStdString(), data); }); },
        Qt::QueuedConnection);
    return 0;
}

void CDatagramSubscribe::fnReadSubscription(int soundertype, int serialnumber)
{
    m_reader.requestRead(soundertype, serialnumber);
}

void CDatagramSubscribe::initJob()
{
    if (m_reportTimer)
        return;
    m_reader.requestRead(m_soundertype, m_serialnumber);
    m_reportTimer = std::make_unique<QTimer>();
    connect(m_reportTimer.get(), &QTimer::timeout, this, &CDatagramSubscribe::reportTimeoutNewFmt);
    m_reportTimer->start(kReportIntervalMs);
}

void CDatagramSubscribe::stopJob()
{
    m_reportTimer.reset();
}

void CDatagramSubscribe::reportTimeoutNewFmt()
{
    guarded("reportTimeoutNewFmt",
            [this]
            {
                const qint64 now = m_clock();
                for (auto& [type, subscription] : m_subscriptions)
                {
                    if (subscription.row.distr_mode != SEND_LATEST || subscription.state > now)
                        continue;
                    const auto latest = m_latest.find(type);
                    if (latest == m_latest.end())
                        continue;
                    sendTo(subscription, latest->second);
                    subscription.state = now + subscription.row.distr_param;
                }
            });
}

void CDatagramSubscribe::applySubscriptions(bool ok, const CSubscriptionReader::Rows& rows)
{
    m_subscriptions.clear();
    m_latest.clear();
    if (ok)
        for (const tagDatagramDist& row : rows)
            addSubscription(row);
    m_subscriptionCount.store(static_cast<int>(m_subscriptions.size()));
    LOG4CPLUS_DEBUG(subscriberLogger(),
                    "CDatagramSubscribe::fnReadSubscription - number of subscriptions are "
                        << m_subscriptions.size());
}

void CDatagramSubscribe::addSubscription(const tagDatagramDist& row)
{
    QHostAddress address;
    if (!address.setAddress(QString::fromLatin1(row.ip)) ||
        address.protocol() != QAbstractSocket::IPv4Protocol || row.port < 1 || row.port > 65535)
    {
        LOG4CPLUS_WARN(subscriberLogger(), "CDatagramSubscribe::fnReadSubscription - WARNING - subscription "
                                               << row.conf_id << " of \"" << row.datagram
                                               << "\" skipped: no IPv4 destination in \"" << row.ip
                                               << "\":" << row.port);
        return;
    }
    const qint64 state = row.distr_mode == SEND_EVERY_NTH ? 1 : 0;
    const std::string key = row.datagram;
    // Inserted before the rows of the same key read earlier.
    m_subscriptions.emplace_hint(m_subscriptions.lower_bound(key), key,
                                 tagSubscription{row, address, static_cast<quint16>(row.port), state});
}

void CDatagramSubscribe::deliver(const QString& type, const QByteArray& data)
{
    guarded("sendDatagram",
            [&]
            {
                const std::string key = type.toStdString();
                if (type.contains(QLatin1String("#M")) && m_subscriptions.count("#MRZ") != 0)
                {
                    for (const QByteArray& part : partitionDatagram(data))
                        sendToSubscribers(key, part);
                    return;
                }
                sendToSubscribers(key, data);
            });
}

void CDatagramSubscribe::sendToSubscribers(const std::string& type, const QByteArray& data)
{
    const qint64 now = m_clock();
    const auto [first, last] = m_subscriptions.equal_range(type);
    for (auto it = first; it != last; ++it)
    {
        tagSubscription& subscription = it->second;
        const tagDatagramDist& row = subscription.row;
        switch (row.distr_mode)
        {
        case SEND_EVERY:
            if (row.udp_tcp == 0)
            {
                const qint64 written = sendTo(subscription, data);
                if (written != data.size())
                    LOG4CPLUS_DEBUG(subscriberLogger(),
                                    "Error sending. To Send " << data.size() << " Sent: " << written);
            }
            break;
        case SEND_EVERY_NTH:
            if (subscription.state-- == 1)
            {
                sendTo(subscription, data);
                subscription.state = row.distr_param;
            }
            break;
        case SEND_INTERVAL:
            if (now >= subscription.state)
            {
                sendTo(subscription, data);
                subscription.state = now + row.distr_param;
            }
            break;
        case SEND_LATEST:
        {
            const auto latest = m_latest.find(type);
            if (latest != m_latest.end())
            {
                latest->second = data;
                break;
            }
            m_latest.emplace(type, data);
            sendTo(subscription, data);
            subscription.state = now + row.distr_param;
            break;
        }
        default:
            break;
        }
    }
}

qint64 CDatagramSubscribe::sendTo(const tagSubscription& subscription, const QByteArray& data)
{
    if (!m_socket)
        m_socket = std::make_unique<QUdpSocket>();
    return m_socket->writeDatagram(data, subscription.address, subscription.port);
}

void CDatagramSubscribe::releaseThreadObjects()
{
    m_reportTimer.reset();
    m_socket.reset();
}
