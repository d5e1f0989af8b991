#pragma once
// A processing module of the engine that declares only its meta-object here.

#include "makeXYZ_RT/CBaseProcessing.h"

class CSideScan : public CBaseProcessing
{
    Q_OBJECT

public:
    explicit CSideScan(QObject* parent = nullptr) : CBaseProcessing(parent) {}
};
