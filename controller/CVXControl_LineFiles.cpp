// The controller's survey line files: opening, writing, closing, and what the
// files report back (traces, operator messages, the file-close notice, the
// copies for the TCP broadcast server and the installation warnings).
#include "controller/CLineFileSet.h"
#include "controller/CSuiteProtocol.h"
#include "controller/CVXControl.h"
#include "db/CMessages.h"
#include "distribution/CSurveyData.h"
#include "net/CTcpServer.h"
#include "net/CUDPClient.h"
#include "platform/ExitHook.h"
#include "util/SounderModels.h"

#include <log4cplus/loggingmacros.h>

#include <ctime>

namespace
{

CLineFileSet::tagSettings lineSettings(uint16_t modelCode, const std::string& waterColumnDrive,
                                       bool pointCloud, const std::string& surveyGroup)
{
    CLineFileSet::tagSettings settings;
    settings.legacy = sounder::isLegacyModel(modelCode);
    settings.waterColumnDrive = waterColumnDrive;
    settings.pointCloud = pointCloud;
    // Read when the line closes: the survey may have changed since the line began.
    settings.gridPath = [surveyGroup]
    {
        CSurveyData survey;
        survey.readSurveyInfo(surveyGroup);
        return survey.getSurveyGridPath();
    };
    return settings;
}

} // namespace

class CVXControl::CLineEvents : public CLineFileEvents
{
public:
    explicit CLineEvents(CVXControl& control) : m_control(control) {}

    void trace(const std::string& text) override { m_control.traceData("%s", text.c_str()); }
    void postMessage(int number, const std::string& argument) override
    {
        g_messages.postMessage(number, argument.c_str());
    }
    void postMessageNumber(int number) override { g_messages.postMessageNumber(number); }
    void fileClosed(const std::string& suitePath) override { m_control.sendFileCloseNotice(suitePath); }
    void copyToBroadcast(const char* data, std::size_t len) override
    {
        if (m_control.m_pTcpServer)
            m_control.m_pTcpServer->write(std::string(data, len));
    }
    void installationLogged(const char* data, std::size_t len) override
    {
        for (const CInstallationParams::tagWarning& warning :
             m_control.m_installation.checkWarnings(DgmView(data, len), std::time(nullptr)))
            g_messages.postMessage(warning.message, warning.value.c_str());
    }

private:
    CVXControl& m_control;
};

CLineFileSet& CVXControl::lineFiles()
{
    if (!m_pLineFiles)
    {
        m_pLineEvents = std::make_shared<CLineEvents>(*this);
        m_pLineFiles = std::make_shared<CLineFileSet>(
            *m_pLineEvents, CLineChildren(CLineChildren::programsFromEnvironment(), m_strInitialWorkDir),
            m_logger, static_cast<std::size_t>(m_iMwcQueueSize));
        // What the files hold reaches the disk on the immediate exits too.
        std::weak_ptr<CLineFileSet> weak = m_pLineFiles;
        platform::registerFlushHook(
            [weak]
            {
                if (std::shared_ptr<CLineFileSet> files = weak.lock())
                    files->flush();
            });
    }
    return *m_pLineFiles;
}

CLineFileSet::tagLogFlags CVXControl::logFlags() const
{
    CLineFileSet::tagLogFlags flags;
    flags.waterColumnLog = m_bWcLog;
    flags.waterColumnSeparate = m_bWcSeparate;
    flags.staveLog = m_bStaveLog;
    flags.noBoost = s_bNoBoost;
    flags.waterColumnIds = &m_lstWaterColumnIds;
    return flags;
}

bool CVXControl::LogAndIndexFilesOpen()
{
    lineFiles().setSettings(lineSettings(m_iModelCode, m_strWaterColumnDrive, m_bCreateXYZ, surveyGroup()));
    return lineFiles().openLineFiles(m_strCurrFile, m_bWcSeparate);
}

bool CVXControl::openDefaultLogFile()
{
    lineFiles().setSettings(lineSettings(m_iModelCode, m_strWaterColumnDrive, m_bCreateXYZ, surveyGroup()));
    return lineFiles().openDefaultFile(m_strCurrFile, m_bWcSeparate);
}

bool CVXControl::closeRawLogFile()
{
    return lineFiles().closeRawFile(m_strCurrFile);
}

bool CVXControl::LogAndIndexFilesClose()
{
    return lineFiles().closeLineFiles(m_strCurrFile);
}

void CVXControl::writeRawLog(const CORVSignal& signal)
{
    lineFiles().writeRaw(m_strCurrFile, signal.getSignalId(), signal.data(),
                         signal.dataLen() > 0 ? static_cast<std::size_t>(signal.dataLen()) : 0, logFlags());
}

void CVXControl::LogToWCOLFile(const CORVSignal& signal, bool force)
{
    lineFiles().writeWaterColumn(signal.getSignalId(), signal.data(),
                                 signal.dataLen() > 0 ? static_cast<std::size_t>(signal.dataLen()) : 0,
                                 logFlags(), force);
}

void CVXControl::sendFileCloseNotice(const std::string& file)
{
    if (m_strFileCloseIP.empty() || m_iFileClosePort == 0)
        return;
    const std::string text = CSuiteProtocol::makeMsg999(m_iModelCode, m_iSerialNumber, file);
    if (!ua::pusockudp::sendOnce(text, m_strFileCloseIP, m_iFileClosePort))
        LOG4CPLUS_WARN(m_logger, "Could not send the file-close notice to "
                                     << m_strFileCloseIP << ":" << m_iFileClosePort << ": " << text);
}
