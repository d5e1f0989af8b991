#pragma once
// Reading back what the uploader posted: the JSON body, its topic and the CBOR record in it.

#include "tests/NimbaraConnector/HttpTestServer.h"

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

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

} // namespace qrxtest
