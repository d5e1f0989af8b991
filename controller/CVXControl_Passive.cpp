// Passive mode: another instance is in charge of the sounder. The passive twins of the line
// jobs never ask the processing unit for anything: each new file begins at once with the
// latest parameter datagrams seen, stamped with the time of the latest datagram.
#include "controller/CInstallationParams.h"
#include "controller/CLineFileNames.h"
#include "controller/CLinePreparation.h"
#include "controller/CPassiveParams.h"
#include "controller/CVXControl.h"
#include "controller/ControllerSignalIds.h"
#include "db/CGetToken.h"
#include "util/CVlallUtils.h"

namespace
{

bool isParameterId(int id)
{
    return id == VXX_INSTALLATION_PARAM || id == VXX_OP_RUNTIME || id == VXX_SOUND_VELOCITY_PROFILE;
}

} // namespace

// ---- preparing -------------------------------------------------------------------------

void CVXControl::takePassiveFileName(const CORVSignal& signal)
{
    const CLinePreparation::tagPrepareCommand command =
        CLinePreparation::parseCommand(signal.data(), signal.dataLen() > 0 ? signal.dataLen() : 0);
    if (!command.hasName)
    {
        m_strNewFile = CLineFileNames::DEFAULT_FILE;
        char name[SIGNAL_NAME_SIZE];
        traceData(
            "\n\tError: Not able to access signal:\n\t       '%s'. \n\t       Datagram log file name not "
            "found, using default:.\n\t       '%s'",
            ::signalName(qrxsig::controllerSignalNames(), signal.getSignalId(), name), m_strNewFile.c_str());
        return;
    }
    m_nNewLineCnt = command.line;
    m_strNewFile = CLinePreparation::withFrag(command.name, m_bWcSeparate);
}

// No request and no response timer: the next file begins at once with what is kept.
void CVXControl::fnPassivePrepare(CORVSignal*& signal)
{
    traceJob("fnPassivePrepare");
    stopTimer(qrxsig::VXX_TIMEOUT);
    stopTimer(qrxsig::VXX_ERR_TIMEOUT);
    m_iPredictionOn = CGetToken::instance().getTokValueInt("VXX_POS_PREDICTION_ENABLED");
    takePassiveFileName(*signal);
    int start = qrxsig::START_LOG_NEW_LINE;
    if (signal->getSignalId() == qrxsig::VLORV_25 && m_bRepeatLine)
    {
        start = qrxsig::START_LOG_REP_LINE;
        m_bRepeatLine = false;
    }
    postInternal(start);
    signal->freeData();
}

// A repeat left by an abandoned replacing default file would ask a state that cannot take it
// for a replacing file, or close only the raw file of an open line: each preparation starts
// clean, as the active twins do.
void CVXControl::JobPassivePrepare(CORVSignal*& signal)
{
    if (enterJob("JobPassivePrepare", signal))
        return;
    m_bRepeatLine = false;
    fnPassivePrepare(signal);
}

void CVXControl::JobPassivePrepareInitLog(CORVSignal*& signal)
{
    if (enterJob("JobPassivePrepareInitLog", signal))
        return;
    m_bRepeatLine = false;
    fnPassivePrepare(signal);
}

void CVXControl::JobPassivePrepareRep9999(CORVSignal*& signal)
{
    if (enterJob("JobPassivePrepareRep9999", signal))
        return;
    m_bRepeatLine = true;
    fnPassivePrepare(signal);
}

// ---- the parameter datagrams kept -------------------------------------------------------

void CVXControl::fnPassiveNewInstParam(const CORVSignal& iip)
{
    m_posOffsets = CInstallationParams::readOffsets(
        DgmView(iip.data(), iip.dataLen() > 0 ? static_cast<std::size_t>(iip.dataLen()) : 0));
    m_nLineCnt = m_nNewLineCnt;
    CPassiveParams::keepInstallation(m_lstPending, std::make_unique<CORVSignal>(iip));
}

void CVXControl::fnPassiveNewSetupParam(const CORVSignal& setup)
{
    CPassiveParams::keepSetup(m_lstPending, std::make_unique<CORVSignal>(setup));
}

void CVXControl::keepPassiveCopies(const CORVSignal& signal, bool puDatagram)
{
    if (!puDatagram)
        return;
    const int id = signal.getSignalId();
    if (id == VXX_INSTALLATION_PARAM)
        fnPassiveNewInstParam(signal);
    else if (id == VXX_OP_RUNTIME || id == VXX_SOUND_VELOCITY_PROFILE)
        fnPassiveNewSetupParam(signal);
    const DgmView view(signal.data(), static_cast<std::size_t>(signal.dataLen()));
    m_uLatestSec = CVlallUtils::field<uint32_t>(view, vlall::OFS_TIME_SEC);
    m_uLatestNanoSec = CVlallUtils::field<uint32_t>(view, vlall::OFS_TIME_NANOSEC);
}

bool CVXControl::passiveRepeatDropped(const CORVSignal& signal) const
{
    return isParameterId(signal.getSignalId()) && m_bNoParamDistributionIn9999;
}

std::string CVXControl::passiveFileName()
{
    if (m_uLatestSec != 0 || m_uLatestNanoSec != 0)
        CPassiveParams::stampTimes(m_lstPending, m_uLatestSec, m_uLatestNanoSec);
    return CLinePreparation::replaceTokens(m_strNewFile, m_uLatestSec);
}

// ---- beginning -------------------------------------------------------------------------

void CVXControl::JobPassiveBeginFirstLine(CORVSignal*& signal)
{
    if (enterJob("JobPassiveBeginFirstLine", signal))
        return;
    beginFile(signal, EBegin::FirstLine, true);
}

void CVXControl::JobPassiveBeginNormalLine(CORVSignal*& signal)
{
    if (enterJob("JobPassiveBeginNormalLine", signal))
        return;
    beginFile(signal, EBegin::NormalLine, true);
}

void CVXControl::JobPassiveBegin9999Line(CORVSignal*& signal)
{
    if (enterJob("JobPassiveBegin9999Line", signal))
        return;
    beginFile(signal, EBegin::Default, true);
}

void CVXControl::JobPassiveBeginNew9999Line(CORVSignal*& signal)
{
    if (enterJob("JobPassiveBeginNew9999Line", signal))
        return;
    beginFile(signal, EBegin::NewDefault, true);
}

void CVXControl::JobPassiveBeginRep9999Line(CORVSignal*& signal)
{
    if (enterJob("JobPassiveBeginRep9999Line", signal))
        return;
    beginFile(signal, EBegin::ReplacingDefault, true);
}

// ---- ping stop: the kept parameters stay for the next file ------------------------------

void CVXControl::JobPassivePingStop1(CORVSignal*& signal)
{
    if (enterJob("JobPassivePingStop1", signal))
        return;
    signal->freeData();
}

void CVXControl::JobPassivePingStop2(CORVSignal*& signal)
{
    if (enterJob("JobPassivePingStop2", signal))
        return;
    stopTimer(qrxsig::VXX_TIMEOUT);
    stopTimer(qrxsig::VXX_ERR_TIMEOUT);
    signal->freeData();
}

void CVXControl::JobPassivePingStop3(CORVSignal*& signal)
{
    if (enterJob("JobPassivePingStop3", signal))
        return;
    stopTimer(qrxsig::VXX_TIMEOUT);
    stopTimer(qrxsig::VXX_ERR_TIMEOUT);
    logWaitingPings(&CVXControl::JobPassiveLogAndRouteSig);
    LogAndIndexFilesClose();
    signal->freeData();
}

void CVXControl::JobPassivePingStop4(CORVSignal*& signal)
{
    if (enterJob("JobPassivePingStop4", signal))
        return;
    stopTimer(qrxsig::VXX_TIMEOUT);
    stopTimer(qrxsig::VXX_ERR_TIMEOUT);
    logWaitingPings(&CVXControl::JobAddToIntpolBuf);
    closeRawLogFile();
    signal->freeData();
}

// ---- switches: recorded, never told; the active instance tells the processing unit -------

void CVXControl::recordPassiveSwitch(CORVSignal*& signal, bool& flag, bool waterColumn)
{
    bool on = false;
    const bool hasValue = commandValue(*signal, on);
    signal->freeData();
    if (!hasValue)
        return;
    flag = on;
    if (waterColumn)
        m_bWcForce = false;
}

void CVXControl::JobPassiveChgWaterColLog(CORVSignal*& signal)
{
    if (enterJob("JobPassiveChgWaterColLog", signal))
        return;
    recordPassiveSwitch(signal, m_bWcLog, true);
}

void CVXControl::JobPassiveChgWaterColPD(CORVSignal*& signal)
{
    if (enterJob("JobPassiveChgWaterColPD", signal))
        return;
    recordPassiveSwitch(signal, m_bWcDisplay, true);
}

void CVXControl::JobPassiveChgStavePD(CORVSignal*& signal)
{
    if (enterJob("JobPassiveChgStavePD", signal))
        return;
    recordPassiveSwitch(signal, m_bStaveDisplay, false);
}
