#pragma once
// The depth-making main object's signals towards the distributor and the subscriber.

#include "makeXYZ_RT/rediVAZ_Ov.h"

#include <QByteArray>
#include <QString>

class CmakeDepths : public rediVAZ_Ov
{
    Q_OBJECT

public:
    explicit CmakeDepths(QObject* parent = nullptr) : rediVAZ_Ov(parent) {}

signals:
    void startDataDistributor(int iEchoSounderID, int iSystemID);
    void stopDataDistributor();
    void subscrDatagram(QString qstrDgmType, QByteArray qarrDgm);
    void subscrDPT(QString qstrDgmType, QByteArray qarrDgm);
};
