#pragma once

class CProjection;

// The controller as the data distributor sees it.
class CQRXBase
{
public:
    virtual ~CQRXBase() = default;

    // 2 while a line file is written, 1 while a default file is written, else 0.
    virtual int getLoggingMode() { return 0; }
    // The projection of the survey; null until the survey's projection has been read.
    virtual CProjection* getProjection() { return nullptr; }
    // Whether water-column datagrams go to the distribution.
    virtual bool getWCPingDist() { return false; }
};
