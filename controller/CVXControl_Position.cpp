// Position check and position prediction.
// These jobs are not built yet: each traces so and drops its signal's data.
#include "controller/CVXControl.h"

void CVXControl::JobPosCheck(CORVSignal*& signal)
{
    notBuiltYet("JobPosCheck", signal);
}
