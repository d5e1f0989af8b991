// Line preparation and the begin-line jobs.
// These jobs are not built yet: each traces so and drops its signal's data.
#include "controller/CVXControl.h"

void CVXControl::JobPrepare(CORVSignal*& signal)
{
    notBuiltYet("JobPrepare", signal);
}

void CVXControl::JobPrepareInitLog(CORVSignal*& signal)
{
    notBuiltYet("JobPrepareInitLog", signal);
}

void CVXControl::JobPrepareRep9999(CORVSignal*& signal)
{
    notBuiltYet("JobPrepareRep9999", signal);
}

void CVXControl::JobPrepareChg(CORVSignal*& signal)
{
    notBuiltYet("JobPrepareChg", signal);
}

void CVXControl::JobPrepareUpd(CORVSignal*& signal)
{
    notBuiltYet("JobPrepareUpd", signal);
}

void CVXControl::JobPrepChgSurvey(CORVSignal*& signal)
{
    notBuiltYet("JobPrepChgSurvey", signal);
}

void CVXControl::JobReqResp(CORVSignal*& signal)
{
    notBuiltYet("JobReqResp", signal);
}

void CVXControl::JobReportMissingResp1(CORVSignal*& signal)
{
    notBuiltYet("JobReportMissingResp1", signal);
}

void CVXControl::JobReportMissingResp2(CORVSignal*& signal)
{
    notBuiltYet("JobReportMissingResp2", signal);
}

void CVXControl::JobReportMissingResp3(CORVSignal*& signal)
{
    notBuiltYet("JobReportMissingResp3", signal);
}

void CVXControl::JobNewInstParam(CORVSignal*& signal)
{
    notBuiltYet("JobNewInstParam", signal);
}

void CVXControl::JobNewRunTParam1(CORVSignal*& signal)
{
    notBuiltYet("JobNewRunTParam1", signal);
}

void CVXControl::JobNewRunTParam1NL(CORVSignal*& signal)
{
    notBuiltYet("JobNewRunTParam1NL", signal);
}

void CVXControl::JobNewRunTParam2(CORVSignal*& signal)
{
    notBuiltYet("JobNewRunTParam2", signal);
}

void CVXControl::JobRunTParam2NL(CORVSignal*& signal)
{
    notBuiltYet("JobRunTParam2NL", signal);
}

void CVXControl::JobBeginFirstLine(CORVSignal*& signal)
{
    notBuiltYet("JobBeginFirstLine", signal);
}

void CVXControl::JobBeginNormalLine(CORVSignal*& signal)
{
    notBuiltYet("JobBeginNormalLine", signal);
}

void CVXControl::JobBegin9999Line(CORVSignal*& signal)
{
    notBuiltYet("JobBegin9999Line", signal);
}

void CVXControl::JobBeginNew9999Line(CORVSignal*& signal)
{
    notBuiltYet("JobBeginNew9999Line", signal);
}

void CVXControl::JobBeginRep9999Line(CORVSignal*& signal)
{
    notBuiltYet("JobBeginRep9999Line", signal);
}

void CVXControl::JobRenameTmp9999(CORVSignal*& signal)
{
    notBuiltYet("JobRenameTmp9999", signal);
}

void CVXControl::JobErrorOpenFile1(CORVSignal*& signal)
{
    notBuiltYet("JobErrorOpenFile1", signal);
}

void CVXControl::JobErrorOpenFile(CORVSignal*& signal)
{
    notBuiltYet("JobErrorOpenFile", signal);
}
