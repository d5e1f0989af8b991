// Log-and-route jobs and the interpolation gate.
// These jobs are not built yet: each traces so and drops its signal's data.
#include "controller/CVXControl.h"

void CVXControl::JobAddToIntpolBuf(CORVSignal*& signal)
{
    notBuiltYet("JobAddToIntpolBuf", signal);
}

void CVXControl::JobRouteSig(CORVSignal*& signal)
{
    notBuiltYet("JobRouteSig", signal);
}

void CVXControl::JobLogAndRouteSig(CORVSignal*& signal)
{
    notBuiltYet("JobLogAndRouteSig", signal);
}

void CVXControl::JobLogDefaultAndRouteSig(CORVSignal*& signal)
{
    notBuiltYet("JobLogDefaultAndRouteSig", signal);
}

void CVXControl::JobAddLogAndRouteSig(CORVSignal*& signal)
{
    notBuiltYet("JobAddLogAndRouteSig", signal);
}

void CVXControl::JobPassiveRouteSig(CORVSignal*& signal)
{
    notBuiltYet("JobPassiveRouteSig", signal);
}

void CVXControl::JobPassiveLogAndRouteSig(CORVSignal*& signal)
{
    notBuiltYet("JobPassiveLogAndRouteSig", signal);
}

void CVXControl::JobPassiveLogDefaultAndRouteSig(CORVSignal*& signal)
{
    notBuiltYet("JobPassiveLogDefaultAndRouteSig", signal);
}

void CVXControl::JobPassiveAddLogAndRouteSig(CORVSignal*& signal)
{
    notBuiltYet("JobPassiveAddLogAndRouteSig", signal);
}

// The interpolator's slots run on the main thread; nothing connects them until the interpolator exists.
void CVXControl::JobhandleInterpolVal(char* /*datagram*/, int /*len*/)
{
    traceData("\n\t%s is not built yet.", "JobhandleInterpolVal");
}

void CVXControl::JobhandleInterpolError(QString /*errmess*/, char* /*datagram*/, int /*len*/)
{
    traceData("\n\t%s is not built yet.", "JobhandleInterpolError");
}
