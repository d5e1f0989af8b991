#include "controller/CVXControl.h"

#include "controller/CDiskManager.h"
#include "controller/CLineFileNames.h"
#include "controller/CStatusSentence.h"
#include "controller/CSuiteFiles.h"
#include "controller/ControllerSignalIds.h"
#include "db/CGetToken.h"
#include "db/CMessages.h"
#include "distribution/CProjection.h"
#include "makeXYZ_RT/CDataDistributor.h"
#include "net/CUDPReceiver.h"
#include "net/CTcpServer.h"
#include "net/CUDPClient.h"
#include "platform/ExitHook.h"
#include "util/SounderModels.h"
#include "util/StringUtils.h"
#include "VLUtils/CCalcPingPos.h"

#include <log4cplus/loggingmacros.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

bool CVXControl::s_bNoBoost = false;

namespace
{

// Port of the GUI that receives the new-message notice.
const int GUI_MESSAGE_PORT = 14814;
const int DEFAULT_MWC_QUEUE = 1024;
const int DEFAULT_JUMP_LIMIT = 3000;

bool envExists(const char* name)
{
    return std::getenv(name) != nullptr;
}

int tokenInt(const char* name)
{
    return CGetToken::instance().getTokValueInt(name);
}

// The integer value of a whole text (blanks around it allowed), or false.
bool parseInt(const char* text, int& value)
{
    if (text == nullptr)
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return false;
    value = static_cast<int>(v);
    return true;
}

// "D:\data" gives "D:", "E" gives "E:", an empty text stays empty.
std::string waterColumnDrive(const std::string& token)
{
    std::string drive = normalizeSlashes(token, false);
    drive = drive.substr(0, drive.find(':'));
    if (drive.empty())
        return drive;
    return drive.substr(0, 1) + ":";
}

} // namespace

CVXControl::CVXControl(const char* name, EQRXControlStates initialState, LogTrace* trace, unsigned char traceMask)
    : CBaseSubscribe(nullptr),
      CApplFsm<CVXControl, CORVSignal>(name, stateList(), STATE_COUNT, initialState,
                                       qrxsig::controllerSignalNames(), trace, traceMask),
      m_logger(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("QRXCtrl")))
{
    // The suite's commands deferred to the next state change: a repeat of these adds nothing,
    // since their jobs read nothing of the text and do the same whenever they run.
    m_pInput->setSaveBound(
        {CFsmInput::DEFAULT_SAVE_LIMIT_BYTES,
         {qrxsig::VLORV_3, qrxsig::VLORV_26, qrxsig::VLORV_471, qrxsig::VLORV_473, qrxsig::R20}});
    g_messages.setGuiAddress("localhost:" + std::to_string(GUI_MESSAGE_PORT));
    readConstructionSettings();
}

void CVXControl::readConstructionSettings()
{
    m_strWaterColumnDrive = waterColumnDrive(CGetToken::instance().getTokValueStr("WCOL_DISK"));

    m_iPredictionOn = tokenInt("VXX_POS_PREDICTION_ENABLED");
    m_iMaxPrediction = tokenInt("VXX_POS_MAX_PREDICTION");
    m_iJumpLimit = tokenInt("NUMDISP_POSITIONJUMP_ERROR") * 100;
    if (m_iJumpLimit == 0)
        m_iJumpLimit = DEFAULT_JUMP_LIMIT;
    m_bJumpCheckOn = tokenInt("NUMDISP_POSITIONJUMP_ON") != 0;

    m_bDiskSwapManagement = tokenInt("DISK_SWAP_MANAGEMENT") != 0;
    if (m_bDiskSwapManagement)
        startDiskManager();
    // Both live on the main thread: the hand-back runs inside the interpolator's emission.
    connect(calcPingPosInstance(), &CCalcPingPos::processFinished, this, &CVXControl::JobhandleInterpolVal);

    m_bPartitioned = tokenInt("LOG_PARTITIONED") == 1;
    m_bWriteLogDebug = envExists("QRX_WRITELOG_DEBUG");
    m_bInterpolate = tokenInt("MRZ_INTERPOLATE") == 1 || envExists("QRX_ENABLE_INTERPOL");
    LOG4CPLUS_INFO_FMT(m_logger, "MRZ pos. interpolation is %s", m_bInterpolate ? "Enabled" : "Disabled");
    m_bForceInterpolation = envExists("FORCE_INTERPOL");
    LOG4CPLUS_INFO_FMT(m_logger, "MRZ forced interpolation is %s", m_bForceInterpolation ? "Enabled" : "Disabled");
    if (envExists("QRX_NO_BOOST"))
        s_bNoBoost = true;

    // A negative capacity makes no ring; it falls back to the default like an unreadable value.
    if (!parseInt(std::getenv("MWC_QUEUE"), m_iMwcQueueSize) || m_iMwcQueueSize < 0)
        m_iMwcQueueSize = DEFAULT_MWC_QUEUE;
    LOG4CPLUS_INFO_FMT(m_logger, "Setting MWC queue size to %d", m_iMwcQueueSize);
}

CVXControl::~CVXControl()
{
    for (int timer : {qrxsig::VXX_TIMEOUT, qrxsig::VXX_ERR_TIMEOUT, qrxsig::POSITION_TIMEOUT,
                      qrxsig::FILE_SIZE_TIMEOUT})
        stopTimer(timer);
    m_pDiskManager.reset();
    stopFsm();

    if (m_pLineFiles && m_pLineFiles->rawOpen())
        LogAndIndexFilesClose();
    else
        flushLogStreams();

    if (!m_strLastDefaultFile.empty())
    {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // Files only: a folder of that name stays.
        if (CSuiteFiles::removeFile(m_strLastDefaultFile) == 0)
        {
            traceData("\n\tRemoved old datagram log file:\n\t%s", m_strLastDefaultFile.c_str());
        }
        else
        {
            const int error = errno;
            traceData("\n\tERROR: %i. Could not remove old 9999 datagram log file:\n\t       %s", error,
                      m_strLastDefaultFile.c_str());
            g_messages.postMessage(513, collapseSlashes(m_strLastDefaultFile).c_str());
        }
        CSuiteFiles::removeFile(m_strLastDefaultFile + CLineFileNames::TMP_SUFFIX);
        m_strLastDefaultFile.clear();
    }

    // Before the network threads stop: its tick still asks the controller for the logging mode.
    m_pDataDistributor.reset();
    if (m_pDatagramSubscriber)
    {
        emit stopDatagramSubscribe();
        m_pDatagramSubscriber.reset();
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    traceData("\n\tQRX terminates.\n");
    deleteCalcPingPosInstance();

    closeCommandSocket();
    stopNetworkThreads();
    // A job left running by the stop still reaches this controller's members and the trace
    // logger: the process ends here, with them alive, instead of freeing them under it.
    if (threadsLeftRunning())
    {
        LOG4CPLUS_ERROR(m_logger, "The dispatcher did not end; the process ends with it");
        platform::exitImmediately(0);
    }
}

bool CVXControl::interceptJob(const char* /*job*/, CORVSignal*& /*signal*/)
{
    return false;
}

bool CVXControl::enterJob(const char* job, CORVSignal*& signal)
{
    traceJob("%s", job);
    return interceptJob(job, signal);
}

int CVXControl::getLoggingMode()
{
    switch (getState())
    {
    case NEW_LOGGING_ACTIVE:
    case NEW_PREP_NORMAL_LINE:
    case NEW_P_LOGGING_ACTIVE:
    case NEW_P_PREP_NORMAL_LINE:
        return 2;
    case NEW_PREP_9999_LINE:
    case NEW_LOGGING_STOPPED:
    case NEW_P_PREP_9999_LINE:
    case NEW_P_LOGGING_STOPPED:
        return 1;
    default:
        return 0;
    }
}

CProjection* CVXControl::getProjection()
{
    CProjection* projection = m_pProjection.load();
    if (projection == nullptr)
    {
        projection = projectionInstance();
        m_pProjection.store(projection);
    }
    return projection;
}

bool CVXControl::getWCPingDist()
{
    CGetToken& tokens = CGetToken::instance();
    if (m_iMultiSocket == 1 && tokens.getTokValueInt("QRX_WCOL_TCP") == 1 &&
        tokens.getTokValueInt("QRX_WCOL_DIST") == 1)
    {
        LOG4CPLUS_INFO(m_logger, "Sending MWC datagrams to RuziDudo is enabled");
        return true;
    }
    if (tokens.getTokValueInt("FANEX_SHARESOCKET") != 0)
    {
        LOG4CPLUS_INFO(m_logger, "Sending MWC datagrams to RuziDudo is disabled");
        return false;
    }
    LOG4CPLUS_INFO(m_logger, "Sending MWC datagrams to RuziDudo is enabled, share socket is disabled");
    return true;
}

std::string CVXControl::buildStatusSentence(const char* tag)
{
    // One variant of the sounder family reports itself under its base model's code.
    return CStatusSentence::build(tag, sounder::filterModelCode(m_iModelCode), m_strSurveyName, m_nLineCnt,
                                  m_iSerialNumber);
}

void CVXControl::flushLogStreams()
{
    if (m_pLineFiles)
        m_pLineFiles->flush();
}
