// Ping stop and the file-size report.
#include "controller/CLineFileNames.h"
#include "controller/CLineFileSet.h"
#include "controller/CStatusSentence.h"
#include "controller/CSuiteProtocol.h"
#include "controller/CVXControl.h"
#include "controller/ControllerSignalIds.h"

// Every ping stop ends the preparation: nothing kept, no replacing default file pending.
void CVXControl::pingStop(CORVSignal*& signal, bool stopTimers)
{
    if (stopTimers)
    {
        stopTimer(qrxsig::VXX_TIMEOUT);
        stopTimer(qrxsig::VXX_ERR_TIMEOUT);
    }
    clearPending();
    m_bRepeatLine = false;
    sendStatusToSubscriber(CStatusSentence::TAG_STOPPED);
    signal->freeData();
}

void CVXControl::JobPingStop1(CORVSignal*& signal)
{
    if (enterJob("JobPingStop1", signal))
        return;
    pingStop(signal, false);
}

void CVXControl::JobPingStop2(CORVSignal*& signal)
{
    if (enterJob("JobPingStop2", signal))
        return;
    m_bPreparationStopped = true;
    pingStop(signal, true);
}

void CVXControl::JobPingStop3(CORVSignal*& signal)
{
    if (enterJob("JobPingStop3", signal))
        return;
    stopTimer(qrxsig::VXX_TIMEOUT);
    stopTimer(qrxsig::VXX_ERR_TIMEOUT);
    logWaitingPings(&CVXControl::JobLogAndRouteSig);
    LogAndIndexFilesClose();
    pingStop(signal, false);
}

void CVXControl::JobPingStop4(CORVSignal*& signal)
{
    if (enterJob("JobPingStop4", signal))
        return;
    stopTimer(qrxsig::VXX_TIMEOUT);
    stopTimer(qrxsig::VXX_ERR_TIMEOUT);
    logWaitingPings(&CVXControl::JobAddToIntpolBuf);
    closeRawLogFile();
    pingStop(signal, false);
}

void CVXControl::JobCheckLoggedSize(CORVSignal*& signal)
{
    if (enterJob("JobCheckLoggedSize", signal))
        return;
    signal->freeData();
    routeText(qrxsig::VLORV_751, CSuiteProtocol::makeMsg751(
                                     m_iModelCode, m_iSerialNumber, std::to_string(lineFiles().rawPosition()),
                                     std::to_string(lineFiles().waterColumnPosition())));
    if (CLineFileNames::isDefaultFile(m_strCurrFile))
        routeText(qrxsig::VLORV_25, CSuiteProtocol::makeMsg25(m_nLineCnt, m_strCurrFile));
    else
        routeText(qrxsig::VLORV_1, CSuiteProtocol::makeMsg1(m_nLineCnt, m_strCurrFile));
}
