#pragma once
// The distributor's upload to the grid engine's gateway (its protocol 3): each datagram as one
// HTTP POST to "http://<host>:<port>/v1/orvgridengine/api/gridbuilder/depthdata?misson_id=<name>"
// with content type "application/octet-stream". Status 200 ends an upload; another status
// with a JSON body, or a failed request, raises a level-3 alert and is logged.
//
// Bounded: at most `maxInFlight` uploads are handed over and not yet ended; past that a datagram
// is not uploaded and is counted (one WARN a second while the count grows). A gateway that
// does not answer ends an upload after `answerTimeoutMs` without data.
//
// Threads: post() from any thread; the uploads and their ends run on the uploader's own
// thread (the one it is moved to), which must run an event loop. The host, port, name and
// mode are fixed at construction.

#include "util/CDropReport.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>

class QNetworkAccessManager;
class QNetworkReply;

class CGatewayUploader : public QObject
{
    Q_OBJECT

public:
    static constexpr std::uint16_t GATEWAY_PORT = 9091;
    static constexpr int MAX_IN_FLIGHT = 16;
    static constexpr int ANSWER_TIMEOUT_MS = 10000;
    // An answer body longer than this is not read (it counts as one without JSON).
    static constexpr int MAX_ANSWER_BYTES = 64 * 1024;

    // `modeZero`: the distributor runs processing mode 0 (its alerts name "HQRX", else "QRX").
    CGatewayUploader(const QString& host, std::uint16_t port, const QString& name, bool modeZero,
                     int answerTimeoutMs = ANSWER_TIMEOUT_MS, int maxInFlight = MAX_IN_FLIGHT);
    // On the uploader's thread (or while that thread runs no more): uploads under way end
    // without an alert.
    ~CGatewayUploader() override;

    // Any thread. Hands one upload over and returns at once; false when `maxInFlight` are
    // under way: then the data is dropped and counted.
    bool post(const QByteArray& data);

    QUrl url() const { return m_url; }
    // Uploads handed over and not yet ended.
    int inFlight() const { return m_inFlight.load(); }
    std::uint64_t dropped() const { return m_drops.count(); }

private:
    void startUpload(const QByteArray& data);
    void uploadEnded(QNetworkReply* reply);
    void answered(int status, const QByteArray& body);
    void failed(const QString& errorText);
    QString source() const;
    void reportDrops();

    const QUrl m_url;
    const QString m_strName;
    const bool m_bModeZero;
    const int m_iAnswerTimeoutMs;
    const int m_iMaxInFlight;
    QNetworkAccessManager* m_pManager = nullptr; // child; made on the uploader's thread at the first upload

    std::atomic<int> m_inFlight{0};
    CDropReport m_drops; // datagrams not uploaded
};
