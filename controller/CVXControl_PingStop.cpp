// Ping stop, the multicast change, the file-size report and the subscription update.
// These jobs are not built yet: each traces so and drops its signal's data.
#include "controller/CVXControl.h"

void CVXControl::JobPingStop1(CORVSignal*& signal)
{
    notBuiltYet("JobPingStop1", signal);
}

void CVXControl::JobPingStop2(CORVSignal*& signal)
{
    notBuiltYet("JobPingStop2", signal);
}

void CVXControl::JobPingStop3(CORVSignal*& signal)
{
    notBuiltYet("JobPingStop3", signal);
}

void CVXControl::JobPingStop4(CORVSignal*& signal)
{
    notBuiltYet("JobPingStop4", signal);
}

void CVXControl::JobChgMulticastAddr(CORVSignal*& signal)
{
    notBuiltYet("JobChgMulticastAddr", signal);
}

void CVXControl::JobCheckLoggedSize(CORVSignal*& signal)
{
    notBuiltYet("JobCheckLoggedSize", signal);
}

void CVXControl::JobUpdateSubscription(CORVSignal*& signal)
{
    notBuiltYet("JobUpdateSubscription", signal);
}
