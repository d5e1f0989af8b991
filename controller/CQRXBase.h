#pragma once

#include "distribution/CProjection.h"

// The controller as the data distributor sees it.
class CQRXBase
{
public:
    virtual ~CQRXBase() = default;

    // 2 while a line file is written, 1 while a default file is written, else 0.
    virtual int getLoggingMode() { return 0; }
    // The process-wide projection of the survey.
    virtual CProjection* getProjection() { return projectionInstance(); }
    // Whether water-column datagrams go to the distribution.
    virtual bool getWCPingDist() { return false; }
};
