#pragma once
// A processing class of the engine that declares only its meta-object here.

#include <QObject>

class CNmea_MDM_thinData : public QObject
{
    Q_OBJECT

public:
    explicit CNmea_MDM_thinData(QObject* parent = nullptr) : QObject(parent) {}
};
