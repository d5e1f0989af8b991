// The database read that configures the logging states, and the survey reload.
#include "controller/CVXControl.h"
#include "controller/ControllerSignalIds.h"
#include "db/CDBoperations.h"
#include "db/CGetToken.h"
#include "db/Utf8Text.h"
#include "distribution/CProjection.h"
#include "distribution/CSurveyData.h"
#include "makeXYZ_RT/CDataDistributor.h"
#include "util/Utils.h"

#include <log4cplus/loggingmacros.h>

#include <cstdlib>

namespace
{

// Replaces `list` with the ids of a successful read; the array is freed either way.
bool takeIds(int result, int* ids, int count, std::vector<int32_t>& list)
{
    if (result == 0)
        list.assign(ids, ids + (ids != nullptr && count > 0 ? count : 0));
    std::free(ids);
    return result == 0;
}

} // namespace

void CVXControl::JobReadDB(CORVSignal*& signal)
{
    if (enterJob("JobReadDB", signal))
        return;
    signal->freeData();
    m_bDbRead = true;
    fillRoutes();
    if (!readLogLists())
        m_bDbRead = false;
    readWaterColumnSetting();
    CSurveyData survey;
    readSurvey(survey);
    readProjection(survey);
    startDataDistributor();
    // A failed read ends in the failure path: the machine stays where it can read again.
    putInternalInput(new CORVSignal(m_bDbRead ? qrxsig::DB_READ_COMPL : qrxsig::DB_READ_ERROR, this, nullptr, 0));
}

bool CVXControl::readLogLists()
{
    int* ids = nullptr;
    int count = 0;
    bool ok = true;
    int result = g_dbOperations.readNeverLogDatagrams(fsmName(), &ids, &count);
    if (!takeIds(result, ids, count, m_lstNeverLog))
    {
        traceData("\n\tERROR: Not able to read 'qrx_never_log' info from VIZEZ.");
        ok = false;
    }
    ids = nullptr;
    count = 0;
    result = g_dbOperations.readAdditionalLogDatagrams(fsmName(), &ids, &count);
    if (!takeIds(result, ids, count, m_lstAdditionalLog))
    {
        traceData("\n\tERROR: Not able to read 'qrx_additional_log' info from VIZEZ.");
        ok = false;
    }
    return ok;
}

void CVXControl::readWaterColumnSetting()
{
    m_bWcSeparate = CGetToken::instance().getTokValueInt("INST_PARAM_PU_WATERCOLUMN_LOG_SEP") != 0;
    m_lstWaterColumnIds = {VXX_WATER_COLUMN, VXX_POSITION, VXX_MHC_COMPATIBILITY};
}

std::string CVXControl::surveyGroup() const
{
    const std::string name = fsmName();
    return name.size() > SURVEY_GROUP_SKIP ? name.substr(SURVEY_GROUP_SKIP) : std::string();
}

void CVXControl::readSurvey()
{
    CSurveyData survey;
    readSurvey(survey);
}

void CVXControl::readSurvey(CSurveyData& survey)
{
    survey.readSurveyInfo(surveyGroup());
    m_strSurveyName = utf8Prefix(survey.getCurrentSurvey(), SURVEY_NAME_MAX);
    m_strSurveyComment = utf8Prefix(survey.getSurveyComment(), SURVEY_COMMENT_MAX);
}

// The survey's copy of its projection set-up becomes the process's projection.
void CVXControl::readProjection(CSurveyData& survey)
{
    const std::string file = survey.copyProjectionToGrid();
    CProjection* projection = projectionInstance();
    m_pProjection.store(projection);
    projection->setProjectionFile(file);
    projection->readProjectionFile(file);
    if (projection->createTransform() != 0)
        LOG4CPLUS_WARN_FMT(m_logger, "No transformation for the projection of %s", file.c_str());
}

void CVXControl::startDataDistributor()
{
    if (m_pDataDistributor)
        return;
    m_pDataDistributor = std::make_unique<CDataDistributor>(this);
    m_pDataDistributor->start(1, m_strLocalAddress, sounderPort(m_iModelCode, m_iSerialNumber, 5), "127.0.0.1",
                              NUM_DISP_ASCII_PORT, NUM_DISP_BINARY_PORT, m_strSurveyName);
    connect(this, &CVXControl::startDataDistribution, m_pDataDistributor.get(), &CDataDistributor::initJob,
            Qt::QueuedConnection);
    connect(this, &CVXControl::stopDataDistribution, m_pDataDistributor.get(), &CDataDistributor::stopJob,
            Qt::QueuedConnection);
    emit startDataDistribution(m_iModelCode, static_cast<uint8_t>(m_iSerialNumber));
}

void CVXControl::JobReadDBError(CORVSignal*& signal)
{
    if (enterJob("JobReadDBError", signal))
        return;
    signal->freeData();
}

void CVXControl::JobWaitStart(CORVSignal*& signal)
{
    if (enterJob("JobWaitStart", signal))
        return;
    // Waits in the saved list until the first default file is renamed into place.
    putInternalInput(new CORVSignal(qrxsig::VLORV_26, this, nullptr, 0));
    m_strLastDefaultFile.clear();
    m_bWcForce = true;
    signal->freeData();
    m_iPredictionIntervalMs = CGetToken::instance().getTokValueInt("VXX_POS_INTERVAL");
}

void CVXControl::JobChgSurvey(CORVSignal*& signal)
{
    if (enterJob("JobChgSurvey", signal))
        return;
    readSurvey();
    routeSignal(signal);
}
