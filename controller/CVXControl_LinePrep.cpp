// Line preparation and the begin-line jobs: the prepare commands, the request
// for the sounder's parameter datagrams and its answers, the begin jobs that
// open the next file, and the rename of a default file into place.
#include "controller/CLineFileNames.h"
#include "controller/CLinePreparation.h"
#include "controller/CStatusSentence.h"
#include "makeXYZ_RT/CDataDistributor.h"
#include "controller/CSuiteFiles.h"
#include "controller/CSuiteProtocol.h"
#include "controller/CVXControl.h"
#include "controller/ControllerSignalIds.h"
#include "db/CGetToken.h"
#include "db/CMessages.h"
#include "util/CVlallUtils.h"

#include <cerrno>

namespace
{

// Time the sounder gets to answer the repeated request.
const int REPEAT_RESPONSE_TIMEOUT_MS = 4500;

DgmView viewOf(const CORVSignal& signal)
{
    return DgmView(signal.data(), signal.dataLen() > 0 ? static_cast<std::size_t>(signal.dataLen()) : 0);
}

} // namespace

// ---- preparing -------------------------------------------------------------------------

void CVXControl::postInternal(int signalId)
{
    putInternalInput(new CORVSignal(signalId, this, nullptr, 0));
}

void CVXControl::clearPending()
{
    m_lstPending.clear();
    m_bIIPKept = false;
    m_bSVPKept = false;
}

bool CVXControl::takeNewFileName(const CORVSignal& signal)
{
    const CLinePreparation::tagPrepareCommand command =
        CLinePreparation::parseCommand(signal.data(), signal.dataLen() > 0 ? signal.dataLen() : 0);
    if (!command.hasName)
    {
        m_strNewFile = CLineFileNames::DEFAULT_FILE;
        char name[SIGNAL_NAME_SIZE];
        traceData("\n\tError: Not able to access signal:\n\t       '%s'. \n\t        Datagram log file name "
                  "not found, "
                  "using default:.\n\t        '%s'",
                  ::signalName(qrxsig::controllerSignalNames(), signal.getSignalId(), name),
                  m_strNewFile.c_str());
        return false;
    }
    m_nNewLineCnt = command.line;
    m_strNewFile = CLinePreparation::withFrag(command.name, m_bWcSeparate);
    traceData("\n\tInfo: fnPrepare(): m_nNewLineCnt: %d -- m_strNewFile %s", m_nNewLineCnt,
              m_strNewFile.c_str());
    return true;
}

void CVXControl::startResponseTimer()
{
    if (m_uResponseTimeoutMs == 0)
        m_uResponseTimeoutMs = CLinePreparation::responseTimeoutMs(m_iModelCode);
    CApplFsm<CVXControl, CORVSignal>::startTimer(qrxsig::VXX_TIMEOUT, static_cast<int>(m_uResponseTimeoutMs),
                                                 std::unique_ptr<char[]>(), 0);
}

void CVXControl::fnPrepare(CORVSignal*& signal, bool /*usePingRate*/)
{
    // No part of the system keeps a ping rate, so the time-out always comes from the depth.
    traceJob("fnPrepare");
    stopTimer(qrxsig::VXX_TIMEOUT);
    stopTimer(qrxsig::VXX_ERR_TIMEOUT);
    m_iPredictionOn = CGetToken::instance().getTokValueInt("VXX_POS_PREDICTION_ENABLED");
    clearPending();
    m_bPreparationStopped = false;
    if (takeNewFileName(*signal))
    {
        if (m_nNewLineCnt == CLinePreparation::DEFAULT_LINE)
        {
            traceData("\n\tInfo: remove old 9999 file and continue logging on new 9999 file.");
            // The default file open now is removed once the replacing one has its name: removing
            // it here would unlink it under its open stream.
            if (!(lineFiles().rawOpen() && CSuiteFiles::sameFile(m_strNewFile, m_strCurrFile)))
                CSuiteFiles::removeFile(m_strNewFile);
            postInternal(m_bRepeatLine ? qrxsig::START_LOG_REP_LINE : qrxsig::START_LOG_NEW_LINE);
            m_bRepeatLine = false;
        }
        sendRequestText(CSuiteProtocol::makeMsg454(sounderName()));
    }
    m_uResponseTimeoutMs = CLinePreparation::responseTimeoutMs(m_iModelCode);
    startResponseTimer();
    signal->freeData();
}

void CVXControl::prepareWithRingEmptied(CORVSignal*& signal)
{
    const std::unique_lock<std::mutex> ringHeld = lineFiles().ring().clearAndLock();
    fnPrepare(signal, true);
}

void CVXControl::updatePreparation(CORVSignal*& signal)
{
    stopTimer(qrxsig::VXX_TIMEOUT);
    stopTimer(qrxsig::VXX_ERR_TIMEOUT);
    m_iPredictionOn = CGetToken::instance().getTokValueInt("VXX_POS_PREDICTION_ENABLED");
    clearPending();
    m_bPreparationStopped = false;
    if (takeNewFileName(*signal))
        sendRequestText(CSuiteProtocol::makeMsg454(sounderName()));
    startResponseTimer();
    signal->freeData();
}

// A new line's preparation starts clean: a repeat left by an abandoned default file would
// make its answers ask for a replacing default file, which the preparing state cannot take.
void CVXControl::JobPrepareInitLog(CORVSignal*& signal)
{
    if (enterJob("JobPrepareInitLog", signal))
        return;
    m_bRepeatLine = false;
    fnPrepare(signal, false);
}

void CVXControl::JobPrepare(CORVSignal*& signal)
{
    if (enterJob("JobPrepare", signal))
        return;
    m_bRepeatLine = false;
    prepareWithRingEmptied(signal);
}

void CVXControl::JobPrepareRep9999(CORVSignal*& signal)
{
    if (enterJob("JobPrepareRep9999", signal))
        return;
    m_bRepeatLine = true;
    fnPrepare(signal, true);
}

void CVXControl::JobPrepareChg(CORVSignal*& signal)
{
    if (enterJob("JobPrepareChg", signal))
        return;
    m_bRepeatLine = false;
    updatePreparation(signal);
}

void CVXControl::JobPrepareUpd(CORVSignal*& signal)
{
    if (enterJob("JobPrepareUpd", signal))
        return;
    updatePreparation(signal);
}

// The running default file is prepared again, under the new survey. A passive instance asks
// nothing: the replacing file begins at once with the parameter copies it keeps.
void CVXControl::JobPrepChgSurvey(CORVSignal*& signal)
{
    if (enterJob("JobPrepChgSurvey", signal))
        return;
    m_bRepeatLine = true;
    readSurvey();
    routeSignal(signal);
    const std::string text = CSuiteProtocol::makeMsg25(m_nLineCnt, m_strCurrFile);
    std::unique_ptr<char[]> bytes(new char[text.size()]);
    text.copy(bytes.get(), text.size());
    CORVSignal* prepare =
        new CORVSignal(qrxsig::VLORV_25, this, std::move(bytes), static_cast<int>(text.size()));
    if (getState() == NEW_P_LOGGING_STOPPED)
        fnPassivePrepare(prepare);
    else
        prepareWithRingEmptied(prepare);
    delete prepare;
}

// ---- answers ---------------------------------------------------------------------------

void CVXControl::JobReqResp(CORVSignal*& signal)
{
    if (enterJob("JobReqResp", signal))
        return;
    stopTimer(qrxsig::VXX_ERR_TIMEOUT);
    clearPending();
    sendRequestText(CSuiteProtocol::makeMsg454(sounderName()));
    CApplFsm<CVXControl, CORVSignal>::startTimer(qrxsig::VXX_ERR_TIMEOUT, REPEAT_RESPONSE_TIMEOUT_MS,
                                                 std::unique_ptr<char[]>(), 0);
    signal->freeData();
}

void CVXControl::reportMissingResponse(CORVSignal*& signal, int message)
{
    g_messages.postMessage(message, std::to_string(m_iModelCode).c_str(), static_cast<int>(m_iSerialNumber));
    signal->freeData();
}

void CVXControl::JobReportMissingResp1(CORVSignal*& signal)
{
    if (enterJob("JobReportMissingResp1", signal))
        return;
    traceData("\n\t ERROR: The system is not able to start logging. \n\n\t        No response from "
              "echosounder , type: "
              "%i, serial number: %i.\n\n\t        Try to turn pinging off and on.",
              m_iModelCode, m_iSerialNumber);
    reportMissingResponse(signal, 517);
}

void CVXControl::JobReportMissingResp2(CORVSignal*& signal)
{
    if (enterJob("JobReportMissingResp2", signal))
        return;
    traceData(
        "\n\t ERROR: Not able to start logging of a new line. \n\n\t        No response from echosounder, "
        "type: "
        "%i, serial number: %i.\n\n\t        Try to turn pinging off and on or make another new line.\n\n\t "
        "       Logging continues on old line if logging is active.",
        m_iModelCode, m_iSerialNumber);
    reportMissingResponse(signal, 523);
}

void CVXControl::JobReportMissingResp3(CORVSignal*& signal)
{
    if (enterJob("JobReportMissingResp3", signal))
        return;
    traceData(
        "\n\t ERROR: No response from echosounder at start of pinging, echosounder type: %i, serial number: "
        "%i.\n\n\t        Try to turn pinging off and on.",
        m_iModelCode, m_iSerialNumber);
    reportMissingResponse(signal, 524);
}

// Keeps an answer for the next file; once an "#IIP" and an "#SVP" are kept, the file begins.
void CVXControl::keepAnswer(CORVSignal*& signal, bool atFront, bool* flag, bool mayReplace)
{
    if (flag != nullptr)
        *flag = true;
    std::unique_ptr<CORVSignal> kept(signal);
    signal = nullptr;
    if (atFront)
        m_lstPending.push_front(std::move(kept));
    else
        m_lstPending.push_back(std::move(kept));
    if (!m_bIIPKept || !m_bSVPKept || m_bPreparationStopped)
        return;
    int start = qrxsig::START_LOG_NEW_LINE;
    if (mayReplace && m_bRepeatLine)
    {
        start = qrxsig::START_LOG_REP_LINE;
        m_bRepeatLine = false;
    }
    postInternal(start);
    m_bIIPKept = false;
    m_bSVPKept = false;
}

void CVXControl::routeRepeatedAnswer(CORVSignal*& signal, bool onlyWithDistribution)
{
    if (onlyWithDistribution && m_bNoParamDistributionIn9999)
        signal->freeData();
    else
        routeSignal(signal);
}

void CVXControl::JobNewInstParam(CORVSignal*& signal)
{
    if (enterJob("JobNewInstParam", signal))
        return;
    if (signal->m_bTimeSignal)
    {
        routeRepeatedAnswer(signal, true);
        return;
    }
    m_posOffsets = CInstallationParams::readOffsets(viewOf(*signal));
    m_nLineCnt = m_nNewLineCnt;
    keepAnswer(signal, true, &m_bIIPKept, true);
}

void CVXControl::JobNewRunTParam1(CORVSignal*& signal)
{
    if (enterJob("JobNewRunTParam1", signal))
        return;
    if (signal->m_bTimeSignal)
    {
        routeRepeatedAnswer(signal, true);
        return;
    }
    keepAnswer(signal, false, nullptr, false);
}

void CVXControl::JobNewRunTParam1NL(CORVSignal*& signal)
{
    if (enterJob("JobNewRunTParam1NL", signal))
        return;
    if (signal->m_bTimeSignal)
    {
        routeRepeatedAnswer(signal, false);
        return;
    }
    keepAnswer(signal, false, nullptr, true);
}

void CVXControl::JobNewRunTParam2(CORVSignal*& signal)
{
    if (enterJob("JobNewRunTParam2", signal))
        return;
    if (signal->m_bTimeSignal)
    {
        routeRepeatedAnswer(signal, false);
        return;
    }
    keepAnswer(signal, false, &m_bSVPKept, false);
}

void CVXControl::JobRunTParam2NL(CORVSignal*& signal)
{
    if (enterJob("JobRunTParam2NL", signal))
        return;
    if (signal->m_bTimeSignal)
    {
        routeRepeatedAnswer(signal, false);
        return;
    }
    keepAnswer(signal, false, &m_bSVPKept, true);
}

// ---- beginning -------------------------------------------------------------------------

void CVXControl::writePendingToNewFile(bool lineBegin, bool keepPending)
{
    for (std::unique_ptr<CORVSignal>& pending : m_lstPending)
    {
        writeRawLog(*pending);
        if (lineBegin)
            LogToWCOLFile(*pending, true);
        if (lineBegin || !m_bNoParamDistributionIn9999)
        {
            CORVSignal* copy = new CORVSignal(*pending);
            routeSignal(copy);
        }
    }
    if (!keepPending)
        clearPending();
}

// A line begins with the datagrams kept since the stop and tells the suite its name. A passive
// line drops them instead: nothing else would, so they would pile up over every passive stop.
void CVXControl::announceLine(bool passive)
{
    if (!passive)
        for (const std::unique_ptr<CORVSignal>& kept : m_lstKeep)
            writeRawLog(*kept);
    m_lstKeep.clear();
    // The passive instance kept its "#IIP" before this line was prepared.
    if (passive)
        m_nLineCnt = m_nNewLineCnt;
    routeText(qrxsig::VLORV_1, CSuiteProtocol::makeMsg1(m_nLineCnt, m_strCurrFile));
}

void CVXControl::beginFile(CORVSignal*& signal, EBegin kind, bool passive)
{
    stopTimer(qrxsig::VXX_TIMEOUT);
    stopTimer(qrxsig::VXX_ERR_TIMEOUT);
    // Pings still waiting for a newer fix belong to the file open now: the state's own job takes
    // them before that file closes.
    logWaitingPings(&CVXControl::JobAddToIntpolBuf);
    m_bPartitioned = CGetToken::instance().getTokValueInt("LOG_PARTITIONED") == 1;
    if (m_bPartitioned && m_pDataDistributor)
        m_pDataDistributor->setPartitionedLogging(true);

    const bool lineBegin = kind == EBegin::FirstLine || kind == EBegin::NormalLine;
    if (kind == EBegin::NormalLine || kind == EBegin::Default)
        LogAndIndexFilesClose();
    else if (kind == EBegin::ReplacingDefault)
        closeRawLogFile();
    if (lineBegin)
        readWaterColumnSetting();
    else
        m_strNewFile += CLineFileNames::TMP_SUFFIX;

    // The name's time tokens take the time of the sounder's installation datagram (passive: of
    // the latest datagram).
    m_strCurrFile = passive ? passiveFileName() : m_strNewFile;
    for (const std::unique_ptr<CORVSignal>& pending : m_lstPending)
    {
        if (!passive && pending->getSignalId() == VXX_INSTALLATION_PARAM)
        {
            m_strCurrFile = CLinePreparation::replaceTokens(
                m_strNewFile, CVlallUtils::field<uint32_t>(viewOf(*pending), vlall::OFS_TIME_SEC));
            break;
        }
    }
    m_strNewFile.clear();
    if (kind == EBegin::NormalLine)
        traceData("\n\tInfo:JobBeginNormalLine(): m_strCurrFile: %s", m_strCurrFile.c_str());
    setDriveRoot(m_strCurrFile);

    if (!(lineBegin ? LogAndIndexFilesOpen() : openDefaultLogFile()))
    {
        postInternal(qrxsig::ERROR_FILE);
        signal->freeData();
        return;
    }
    writePendingToNewFile(lineBegin, passive);
    if (lineBegin)
        announceLine(passive);
    if (kind == EBegin::ReplacingDefault)
        routeText(qrxsig::VLORV_7, CSuiteProtocol::makeMsg7());
    if (!passive)
        sendStatusToSubscriber(lineBegin ? CStatusSentence::TAG_LINE_START
                                         : CStatusSentence::TAG_DEFAULT_START);
    if (!lineBegin)
        postInternal(qrxsig::VLORV_26);
    signal->freeData();
}

void CVXControl::JobBeginFirstLine(CORVSignal*& signal)
{
    if (enterJob("JobBeginFirstLine", signal))
        return;
    beginFile(signal, EBegin::FirstLine);
}

void CVXControl::JobBeginNormalLine(CORVSignal*& signal)
{
    if (enterJob("JobBeginNormalLine", signal))
        return;
    beginFile(signal, EBegin::NormalLine);
}

void CVXControl::JobBegin9999Line(CORVSignal*& signal)
{
    if (enterJob("JobBegin9999Line", signal))
        return;
    beginFile(signal, EBegin::Default);
}

void CVXControl::JobBeginNew9999Line(CORVSignal*& signal)
{
    if (enterJob("JobBeginNew9999Line", signal))
        return;
    beginFile(signal, EBegin::NewDefault);
}

void CVXControl::JobBeginRep9999Line(CORVSignal*& signal)
{
    if (enterJob("JobBeginRep9999Line", signal))
        return;
    beginFile(signal, EBegin::ReplacingDefault);
}

// Only one default file stays on disk: once it has its final name, the one before it goes.
void CVXControl::JobRenameTmp9999(CORVSignal*& signal)
{
    if (enterJob("JobRenameTmp9999", signal))
        return;
    signal->freeData();
    if (!m_strLastDefaultFile.empty() && m_strLastDefaultFile != m_strCurrFile)
    {
        if (CSuiteFiles::removeFile(m_strLastDefaultFile) == 0)
        {
            traceData("\n\tRemoved old datagram log file:\n\t       %s", m_strLastDefaultFile.c_str());
            m_strLastDefaultFile.clear();
        }
        else
        {
            traceData("\n\tERROR: %i. Could not remove old datagram log file:\n\t       %s", errno,
                      m_strLastDefaultFile.c_str());
        }
    }
    if (!closeRawLogFile())
    {
        traceData("\n\tERROR: Could not close temporary datagram log file:\n\t       %s",
                  m_strCurrFile.c_str());
        return;
    }
    std::string target = m_strCurrFile;
    if (target.find(CLineFileNames::TMP_SUFFIX) != std::string::npos)
        target.resize(target.size() - 4);
    if (target != m_strCurrFile)
    {
        CSuiteFiles::removeFile(target);
        if (CSuiteFiles::renameFileReplace(m_strCurrFile, target) != 0)
        {
            traceData("\n\tERROR: Could not rename temporary datagram log file:\n\t       %s\n\t       "
                      "to:\n\t       %s,",
                      m_strCurrFile.c_str(), target.c_str());
            // Logging goes on in the file under its temporary name rather than nowhere.
            if (!lineFiles().reopenForAppend(m_strCurrFile))
                postInternal(qrxsig::ERROR_FILE);
            return;
        }
    }
    m_strCurrFile = target;
    m_strLastDefaultFile = target;
    if (!lineFiles().reopenForAppend(m_strCurrFile))
    {
        postInternal(qrxsig::ERROR_FILE);
        return;
    }
    traceData("\n\tOpened renamed datagram log file:\n\t       %s", m_strCurrFile.c_str());
    routeText(qrxsig::VLORV_25, CSuiteProtocol::makeMsg25(m_nLineCnt, m_strCurrFile));
}

void CVXControl::JobErrorOpenFile1(CORVSignal*& signal)
{
    if (enterJob("JobErrorOpenFile1", signal))
        return;
    traceData("\n\tERROR: Not able to open datagram log file:\n\t%s. No Logging.", m_strCurrFile.c_str());
    signal->freeData();
}

void CVXControl::JobErrorOpenFile(CORVSignal*& signal)
{
    if (enterJob("JobErrorOpenFile", signal))
        return;
    traceData("\n\tERROR: Not able to open datagram log file:\n\t%s. No Logging.", m_strCurrFile.c_str());
    signal->freeData();
}
