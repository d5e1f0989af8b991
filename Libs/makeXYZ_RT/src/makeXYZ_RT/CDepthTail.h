#pragma once
// A processing module of the engine that declares only its meta-object here.

#include "makeXYZ_RT/CBaseProcessing.h"

class CDepthTail : public CBaseProcessing
{
    Q_OBJECT

public:
    explicit CDepthTail(QObject* parent = nullptr) : CBaseProcessing(parent) {}
};
