// Passive mode: the passive twins of the line jobs.
// These jobs are not built yet: each traces so and drops its signal's data.
#include "controller/CVXControl.h"

void CVXControl::JobPassivePrepare(CORVSignal*& signal)
{
    notBuiltYet("JobPassivePrepare", signal);
}

void CVXControl::JobPassivePrepareInitLog(CORVSignal*& signal)
{
    notBuiltYet("JobPassivePrepareInitLog", signal);
}

void CVXControl::JobPassivePrepareRep9999(CORVSignal*& signal)
{
    notBuiltYet("JobPassivePrepareRep9999", signal);
}

void CVXControl::JobPassiveBeginFirstLine(CORVSignal*& signal)
{
    notBuiltYet("JobPassiveBeginFirstLine", signal);
}

void CVXControl::JobPassiveBeginNormalLine(CORVSignal*& signal)
{
    notBuiltYet("JobPassiveBeginNormalLine", signal);
}

void CVXControl::JobPassiveBegin9999Line(CORVSignal*& signal)
{
    notBuiltYet("JobPassiveBegin9999Line", signal);
}

void CVXControl::JobPassiveBeginNew9999Line(CORVSignal*& signal)
{
    notBuiltYet("JobPassiveBeginNew9999Line", signal);
}

void CVXControl::JobPassiveBeginRep9999Line(CORVSignal*& signal)
{
    notBuiltYet("JobPassiveBeginRep9999Line", signal);
}

void CVXControl::JobPassivePingStop1(CORVSignal*& signal)
{
    notBuiltYet("JobPassivePingStop1", signal);
}

void CVXControl::JobPassivePingStop2(CORVSignal*& signal)
{
    notBuiltYet("JobPassivePingStop2", signal);
}

void CVXControl::JobPassivePingStop3(CORVSignal*& signal)
{
    notBuiltYet("JobPassivePingStop3", signal);
}

void CVXControl::JobPassivePingStop4(CORVSignal*& signal)
{
    notBuiltYet("JobPassivePingStop4", signal);
}

void CVXControl::JobPassiveChgWaterColLog(CORVSignal*& signal)
{
    notBuiltYet("JobPassiveChgWaterColLog", signal);
}

void CVXControl::JobPassiveChgWaterColPD(CORVSignal*& signal)
{
    notBuiltYet("JobPassiveChgWaterColPD", signal);
}

void CVXControl::JobPassiveChgStavePD(CORVSignal*& signal)
{
    notBuiltYet("JobPassiveChgStavePD", signal);
}
