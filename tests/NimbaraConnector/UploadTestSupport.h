#pragma once
// Reading back what the uploader posted (the JSON body, its topic and the CBOR record in it),
// and the files that uploads must not read whole: sparse giants and the peak memory they would
// cost.

#include "tests/NimbaraConnector/HttpTestServer.h"

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <sys/resource.h>

namespace qrxtest
{

struct tagPostedRecord
{
    QByteArray record; // the CBOR bytes
    QString topic;
    QString messageType;
    QString sourcePath;
    QString vesselId;
    QByteArray payload;
};

inline tagPostedRecord decodePosted(const HttpTestServer::tagRequest& request)
{
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    tagPostedRecord posted;
    posted.record = QByteArray::fromBase64(body.value("data").toString().toLatin1());
    posted.topic = body.value("properties").toObject().value("Topic").toString();
    const QCborMap map = QCborValue::fromCbor(posted.record).toMap();
    posted.messageType = map.value(QString("MessageType")).toString();
    posted.sourcePath = map.value(QString("SourcePath")).toString();
    posted.vesselId = map.value(QString("VesselID")).toString();
    posted.payload = QByteArray::fromBase64(map.value(QString("Data")).toString().toLatin1());
    return posted;
}

// A file of `size` bytes that takes no room (sparse).
inline bool makeSparseFile(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

constexpr qint64 kGiantFileBytes = 600LL * 1024 * 1024;

// The process's peak resident memory so far, in MiB.
inline long peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace qrxtest
