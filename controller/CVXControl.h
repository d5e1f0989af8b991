#pragma once

#include "app/CBaseSubscribe.h"
#include "controller/CInstallationParams.h"
#include "controller/CLineFileSet.h"
#include "controller/CPositionCheck.h"
#include "controller/CQRXBase.h"
#include "controller/CUnloggedDatagrams.h"
#include "controller/RoutingTables.h"
#include "fsm/CApplFsm.h"
#include "fsm/CORVSignal.h"
#include "pulink/CPuLink.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <log4cplus/logger.h>

#include <QString>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CDataDistributor;
class CSurveyData;
class LogTrace;
class tagDiskStat;
template <class T> class CDiskManager;

namespace ua::pusockudp
{
class CUDPReceiver;
}
namespace ua::pusocktcp
{
class server;
}

// The sounder controller: the logging state machine of the process. Every
// suite command, every datagram of the processing unit, every timer expiry and
// every follow-up event of its own jobs reaches it as a signal that the engine
// dispatches through the state tables (one per state).
//
// Threads: the jobs run one at a time on the engine's dispatcher thread, which
// owns every member below once the machine runs. InitJob runs on the starting
// thread before that. The command-socket thread only parses and posts into the
// external queue; the network thread runs the send sockets' and the TCP
// server's asynchronous work (the sends themselves happen on the dispatcher).
class CVXControl : public CBaseSubscribe, public CApplFsm<CVXControl, CORVSignal>, public CQRXBase
{
    Q_OBJECT

public:
    enum EQRXControlStates
    {
        NEW_IDLE = 1,
        NEW_DBINIT,
        NEW_WAIT_START,
        NEW_PREP_LOGGING,
        NEW_LOGGING_ACTIVE,
        NEW_PREP_NORMAL_LINE,
        NEW_PREP_9999_LINE,
        NEW_LOGGING_STOPPED,
        NEW_PING_STOPPED,
        NEW_PREP_NEW_9999_LINE,
        NEW_P_WAIT_START,
        NEW_P_PREP_LOGGING,
        NEW_P_LOGGING_ACTIVE,
        NEW_P_PREP_NORMAL_LINE,
        NEW_P_PREP_9999_LINE,
        NEW_P_LOGGING_STOPPED,
        NEW_P_PING_STOPPED,
        NEW_P_PREP_NEW_9999_LINE,
    };
    static constexpr int STATE_COUNT = NEW_P_PREP_NEW_9999_LINE;
    // Each passive state is its active twin + PASSIVE_OFFSET.
    static constexpr int PASSIVE_OFFSET = 8;

    CVXControl(const char* name, EQRXControlStates initialState, LogTrace* trace = nullptr,
               unsigned char traceMask = 0);
    ~CVXControl() override;

    void InitJob() override;

    int getLoggingMode() override;
    CProjection* getProjection() override;
    bool getWCPingDist() override;

    // Whether the copies of logged datagrams to the TCP broadcast server are off (QRX_NO_BOOST).
    static bool noBoost() { return s_bNoBoost; }

    // The disk manager's callback, on its worker thread: returns the log drive root, and with a
    // record first posts its "$VLORV,753" report to the external queue.
    std::string reportRawDataDisk(const tagDiskStat* record);

    // The suite's terminate command or the operating system's: from any thread, once. The link
    // stops taking datagrams; the terminate job runs when the machine has handled what was
    // received before, or after TERMINATE_BACKLOG_MS at the latest, ahead of what is left: long
    // enough that a backlog is logged, not lost, short enough that an overloaded machine still ends.
    void requestTerminate();
    static constexpr int TERMINATE_BACKLOG_MS = 10000;

signals:
    void testSig();
    void addToBuffer(char* pSignal, int len);
    void terminate();
    void startDatagramSubscribe();
    void stopDatagramSubscribe();
    void startDataDistribution(uint16_t iSoundertype, uint8_t iSerialnumber);
    void stopDataDistribution();
    void distributeSignal(CORVSignal* signal);

public slots:
    void JobhandleInterpolVal(char* datagram, int len);
    void JobhandleInterpolError(QString errmess, char* datagram, int len);

protected:
    // Every job of the tables enters through here: it traces the job's name and
    // lets a test double take the job over (returning true) before it runs.
    virtual bool interceptJob(const char* job, CORVSignal*& signal);

    // Routing: hands a VLALL datagram to the distributor and sends the signal
    // by every route of its id. Always consumes the signal (and nulls it).
    void routeSignal(CORVSignal*& signal);
    // Wraps a copy of `text` in a signal of `id` and routes it.
    void routeText(int id, const std::string& text);
    // Builds the position record of one "#SPO" and routes it as signal 81.
    void makeQDatagram(const CORVSignal& spo, double offsetX, double offsetY, bool standard);

    // The I/O contexts of the command socket and the network (the link makes one per run).
    void createIoContexts();
    // Opens a local send socket towards 127.0.0.1:port under `socketId`.
    void openSendSocket(int32_t socketId, int port);
    // The fixed routes; replaces whatever a previous database read left.
    void fillRoutes();

    // The command socket on 0.0.0.0:port, taking commands from loopback and the allowed senders.
    void openCommandSocket(uint16_t port);
    // The threads that run the command socket's and the network's I/O contexts.
    void startNetworkThreads();
    // One received command-socket datagram (taken over): parsed and posted.
    void commandSocketParser(std::string* text);
    // True (and logged) for a line or default-file command whose line number is out of range.
    bool lineNumberRefused(int signalId, const std::string& text);

    // The sounder's name in the sounder-status table, empty when it has none.
    std::string sounderName();
    std::string buildStatusSentence(const char* tag);

    const std::vector<tagEventRoute>& routes() const { return m_lstRoutes; }
    const std::vector<int32_t>& additionalLogIds() const { return m_lstAdditionalLog; }
    const std::vector<int32_t>& waterColumnIds() const { return m_lstWaterColumnIds; }

    // 127.0.0.1 port that the request and the water-column and stave notices go to.
    static constexpr int REQUEST_PORT = 14002;
    // The numerical display's ports.
    static constexpr uint16_t NUM_DISP_ASCII_PORT = 4811;
    static constexpr uint16_t NUM_DISP_BINARY_PORT = 4810;
    int m_iRequestPort = REQUEST_PORT;

    // Identity of the sounder, from the process parameters.
    uint16_t m_iModelCode = 0;
    uint16_t m_iFilterModelCode = 0;
    uint16_t m_iSerialNumber = 0;

    // Logging and file state of the line-file jobs.
    std::string m_strCurrFile;
    std::string m_strNewFile;
    std::string m_strLastDefaultFile;
    std::string m_strSurveyName;
    std::string m_strSurveyComment;
    uint16_t m_nLineCnt = 0;
    uint16_t m_nNewLineCnt = 0;
    std::list<std::unique_ptr<CORVSignal>> m_lstPending;
    std::list<std::unique_ptr<CORVSignal>> m_lstKeep;
    bool m_bIIPKept = false;
    bool m_bSVPKept = false;

    // Water-column and stave switches of the suite.
    bool m_bWcLog = false;
    bool m_bWcDisplay = false;
    bool m_bStaveLog = false;
    bool m_bStaveDisplay = false;
    bool m_bWcForce = false;
    bool m_bWcSeparate = false;

    // The datagram subscriber, the only receiver of the status sentences; none until it is started.
    std::unique_ptr<CBaseSubscribe> m_pDatagramSubscriber;

    // Settings read at construction and start-up.
    std::string m_strWaterColumnDrive;

    // Position prediction and checks.
    int32_t m_iPredictionOn = 0;
    int32_t m_iPredictionIntervalMs = 0;
    int32_t m_iMaxPrediction = 0;
    bool m_bJumpCheckOn = false;
    int32_t m_iJumpLimit = 0;
    int32_t m_iHeading = 0;

    bool m_bNoParamDistributionIn9999 = false;
    bool m_bDiskSwapManagement = false;
    bool m_bPartitioned = false;
    bool m_bWriteLogDebug = false;
    bool m_bInterpolate = false;
    bool m_bForceInterpolation = false;
    // The UTM set-up of the first position has been written (once per run).
    bool m_bUtmSetUp = false;
    int m_iMwcQueueSize = 1024;
    int m_iMultiSocket = 0;

    // The 18 state tables, in state order.
    static const State* stateList();
    // Table 19: built with the state tables, named by no state and never dispatched.
    static constexpr int UNUSED_TABLE_STATE = STATE_COUNT + 1;
    static const Transition* unusedStateTable();

    // What the processing-unit link listens on, with the suite's link record of this process.
    const tagPuLinkConfig& puLinkConfig() const { return m_puLinkConfig; }

    // Survey line files: the line (or default) file, the water-column file and the end-of-line work.
    CLineFileSet& lineFiles();
    bool LogAndIndexFilesOpen();
    bool openDefaultLogFile();
    bool closeRawLogFile();
    bool LogAndIndexFilesClose();
    void writeRawLog(const CORVSignal& signal);
    void LogToWCOLFile(const CORVSignal& signal, bool force);

    // Line preparation: the next default file replaces the running one.
    bool m_bRepeatLine = false;
    // A ping stop while the first line waited for its answers: late answers begin no file until
    // the next line command. Dispatcher thread only.
    bool m_bPreparationStopped = false;
    std::atomic<bool> m_bTerminateRequested{false};
    // The terminate job has run: a second terminate finds nothing left to do. Dispatcher thread only.
    bool m_bTerminated = false;
    uint32_t m_uResponseTimeoutMs = 0;
    // Root of the current file's drive ("D:\"), read by the disk manager's thread.
    void setDriveRoot(const std::string& file);
    std::mutex m_driveRootMutex; // guards m_strDriveRoot
    std::string m_strDriveRoot;
    // Header time of the latest datagram a passive job has seen.
    uint32_t m_uLatestSec = 0;
    uint32_t m_uLatestNanoSec = 0;
    // The position sensor's offsets from the latest kept "#IIP".
    CInstallationParams::tagOffsets m_posOffsets;
    CInstallationParams m_installation;
    CPositionCheck m_positionCheck{CPositionCheck::Clock(),
                                   [this](const std::string& text) { traceData("%s", text.c_str()); }};
    CUnloggedDatagrams m_unlogged{log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("QRXCtrl"))};

private:
    // The engine's deferral, as a member of this class: a table's pointer to a base-class
    // member would be called on the base subobject, which the sanitizers reject.
    void Save(CORVSignal*& signal) { CApplFsm<CVXControl, CORVSignal>::Save(signal); }

    // Jobs of the state tables.
    void JobReadDB(CORVSignal*& signal);
    void JobReadDBError(CORVSignal*& signal);
    void JobWaitStart(CORVSignal*& signal);
    void JobChgSurvey(CORVSignal*& signal);

    void JobPrepare(CORVSignal*& signal);
    void JobPrepareInitLog(CORVSignal*& signal);
    void JobPrepareRep9999(CORVSignal*& signal);
    void JobPrepareChg(CORVSignal*& signal);
    void JobPrepareUpd(CORVSignal*& signal);
    void JobPrepChgSurvey(CORVSignal*& signal);
    void JobReqResp(CORVSignal*& signal);
    void JobReportMissingResp1(CORVSignal*& signal);
    void JobReportMissingResp2(CORVSignal*& signal);
    void JobReportMissingResp3(CORVSignal*& signal);
    void JobNewInstParam(CORVSignal*& signal);
    void JobNewRunTParam1(CORVSignal*& signal);
    void JobNewRunTParam1NL(CORVSignal*& signal);
    void JobNewRunTParam2(CORVSignal*& signal);
    void JobRunTParam2NL(CORVSignal*& signal);
    void JobBeginFirstLine(CORVSignal*& signal);
    void JobBeginNormalLine(CORVSignal*& signal);
    void JobBegin9999Line(CORVSignal*& signal);
    void JobBeginNew9999Line(CORVSignal*& signal);
    void JobBeginRep9999Line(CORVSignal*& signal);
    void JobRenameTmp9999(CORVSignal*& signal);
    void JobErrorOpenFile1(CORVSignal*& signal);
    void JobErrorOpenFile(CORVSignal*& signal);

    void JobPassivePrepare(CORVSignal*& signal);
    void JobPassivePrepareInitLog(CORVSignal*& signal);
    void JobPassivePrepareRep9999(CORVSignal*& signal);
    void JobPassiveBeginFirstLine(CORVSignal*& signal);
    void JobPassiveBeginNormalLine(CORVSignal*& signal);
    void JobPassiveBegin9999Line(CORVSignal*& signal);
    void JobPassiveBeginNew9999Line(CORVSignal*& signal);
    void JobPassiveBeginRep9999Line(CORVSignal*& signal);
    void JobPassivePingStop1(CORVSignal*& signal);
    void JobPassivePingStop2(CORVSignal*& signal);
    void JobPassivePingStop3(CORVSignal*& signal);
    void JobPassivePingStop4(CORVSignal*& signal);
    void JobPassiveChgWaterColLog(CORVSignal*& signal);
    void JobPassiveChgWaterColPD(CORVSignal*& signal);
    void JobPassiveChgStavePD(CORVSignal*& signal);

    void JobAddToIntpolBuf(CORVSignal*& signal);
    void JobRouteSig(CORVSignal*& signal);
    void JobLogAndRouteSig(CORVSignal*& signal);
    void JobLogDefaultAndRouteSig(CORVSignal*& signal);
    void JobAddLogAndRouteSig(CORVSignal*& signal);
    void JobPassiveRouteSig(CORVSignal*& signal);
    void JobPassiveLogAndRouteSig(CORVSignal*& signal);
    void JobPassiveLogDefaultAndRouteSig(CORVSignal*& signal);
    void JobPassiveAddLogAndRouteSig(CORVSignal*& signal);

    void JobPingStop1(CORVSignal*& signal);
    void JobPingStop2(CORVSignal*& signal);
    void JobPingStop3(CORVSignal*& signal);
    void JobPingStop4(CORVSignal*& signal);
    void JobTerminate(CORVSignal*& signal);
    void JobChgMulticastAddr(CORVSignal*& signal);
    void JobChgWaterColLog(CORVSignal*& signal);
    void JobChgWaterColPD(CORVSignal*& signal);
    void JobChgStavePD(CORVSignal*& signal);
    void JobChgStaveLog(CORVSignal*& signal);
    void JobCheckLoggedSize(CORVSignal*& signal);
    void JobLoggingActive(CORVSignal*& signal);
    void JobLoggingStopped(CORVSignal*& signal);
    void JobReqPUDgm(CORVSignal*& signal);
    void JobUpdateSubscription(CORVSignal*& signal);
    void JobDisregardSig(CORVSignal*& signal);

    void JobPosCheck(CORVSignal*& signal);

    // Traces the job and offers it to interceptJob; true when it was taken over.
    bool enterJob(const char* job, CORVSignal*& signal);

    // Construction.
    void readConstructionSettings();
    void startDiskManager();

    // Start-up steps.
    bool readIdentity();
    void readNotificationSettings();
    void openSendSockets();
    void startTcpServer();
    void setupPUComm(bool reset);

    // The processing-unit link, the datagram subscriber and the Fanex child (CVXControl_Link.cpp).
    bool linkIsTcp();
    void readPuAddresses();
    // The stop request of the running link.
    void requestPuLinkStop();
    void enableDatagramSubscriber(uint16_t model, uint8_t serial, const std::string& mcastAddress, int mcastPort);
    void stopDatagramSubscriber();
    void startFanex(uint16_t model, uint8_t serial, const std::string& mcastAddress, int mcastPort);
    void startFileSizeTimer();
    void readVesselId();
    void stopNetworkThreads();

    // Database read.
    bool readLogLists();
    void readWaterColumnSetting();
    // The process name without its first four characters names the sounder's survey settings.
    static constexpr std::size_t SURVEY_GROUP_SKIP = 4;
    static constexpr std::size_t SURVEY_NAME_MAX = 99;
    static constexpr std::size_t SURVEY_COMMENT_MAX = 999;
    std::string surveyGroup() const;
    void readSurvey();
    void readSurvey(CSurveyData& survey);
    void readProjection(CSurveyData& survey);
    void startDataDistributor();

    // Routing.
    void sendRoutedSignal(CORVSignal& signal, std::size_t& position);
    void sendByRoute(CORVSignal& signal, const tagEventRoute& route, tagSendSocket& socket);
    void startRepeatSend(int eventId, std::unique_ptr<char[]> data, int len, const tagEventRoute& route);
    void routeTimeSignal(CORVSignal*& signal);
    tagSendSocket* findSendSocket(int32_t socketId);

    // Command jobs.
    void changeWaterColumn(CORVSignal*& signal, bool display);
    void sendStatusToSubscriber(const char* tag);
    void sendRequestText(const std::string& text);
    void flushLogStreams();
    void closeCommandSocket();

    // The value of a water-column or stave command; false when it carries none.
    static bool commandValue(const CORVSignal& signal, bool& on);

    // Line preparation and the begin-line jobs.
    enum class EBegin
    {
        FirstLine,
        NormalLine,
        Default,
        NewDefault,
        ReplacingDefault,
    };
    void fnPrepare(CORVSignal*& signal, bool usePingRate);
    void prepareWithRingEmptied(CORVSignal*& signal);
    void updatePreparation(CORVSignal*& signal);
    bool takeNewFileName(const CORVSignal& signal);
    void startResponseTimer();
    void clearPending();
    void keepAnswer(CORVSignal*& signal, bool atFront, bool* flag, bool mayReplace);
    void routeRepeatedAnswer(CORVSignal*& signal, bool onlyWithDistribution);
    // A passive begin keeps the pending list, takes the latest datagram time for the name and
    // the kept datagrams, and sends no status sentence.
    void beginFile(CORVSignal*& signal, EBegin kind, bool passive = false);
    void writePendingToNewFile(bool lineBegin, bool keepPending);
    void announceLine(bool passive);
    void reportMissingResponse(CORVSignal*& signal, int message);
    void pingStop(CORVSignal*& signal, bool stopTimers);
    void postInternal(int signalId);

    // Passive mode (CVXControl_Passive.cpp).
    void fnPassivePrepare(CORVSignal*& signal);
    void takePassiveFileName(const CORVSignal& signal);
    void fnPassiveNewInstParam(const CORVSignal& iip);
    void fnPassiveNewSetupParam(const CORVSignal& setup);
    // Keeps copies of the parameter datagrams and the latest datagram time.
    void keepPassiveCopies(const CORVSignal& signal, bool puDatagram);
    // A repeated parameter datagram goes out only while parameter distribution is on.
    bool passiveRepeatDropped(const CORVSignal& signal) const;
    // The next file's name with its tokens from the latest datagram time, which the kept
    // datagrams take as their header time.
    std::string passiveFileName();
    void recordPassiveSwitch(CORVSignal*& signal, bool& flag, bool waterColumn);

    // Log-and-route jobs.
    struct tagRoadJob;
    void logAndRoute(CORVSignal*& signal, const tagRoadJob& job);
    bool positionStep(const CORVSignal& spo, std::optional<std::string>& substitute);
    // A line or default file is prepared and none is open (the datagrams are written nowhere).
    bool preparingFirstFile() const;
    bool interpolationGate(CORVSignal& signal);
    // Before a line's file closes or the process ends: the pings the interpolator still holds
    // go through `job`.
    void logWaitingPings(void (CVXControl::*job)(CORVSignal*&));
    void routePositionRecord(const std::string& spo, bool standard);
    CLineFileSet::tagLogFlags logFlags() const;

    // Line files.
    class CLineEvents;
    void sendFileCloseNotice(const std::string& file);

    static bool s_bNoBoost;

    log4cplus::Logger m_logger;
    bool m_bDbRead = true;

    // Routing tables: filled by start-up (sockets) and the database read (routes).
    std::vector<tagSendSocket> m_lstSendSockets;
    std::vector<tagEventRoute> m_lstRoutes;
    ua::pusockudp::CUDPClient* m_pDistributionSender = nullptr;

    std::vector<int32_t> m_lstNeverLog;
    std::vector<int32_t> m_lstAdditionalLog;
    std::vector<int32_t> m_lstWaterColumnIds;


    // Written on the first getProjection or database read, read by the distributor's thread.
    std::atomic<CProjection*> m_pProjection{nullptr};
    // Created by the first database read; its thread runs until the controller's destruction.
    std::unique_ptr<CDataDistributor> m_pDataDistributor;
    int m_iChildPid = 0; // the Fanex child, 0 when none
    std::string m_strFanexCmdPort;

    // The processing-unit link and what it listens on (kept when the address row cannot be read).
    tagPuLinkConfig m_puLinkConfig;
    std::unique_ptr<CPuLink> m_pPuLink;

    // Start-up results.
    std::string m_strFileCloseIP;
    int m_iFileClosePort = 0;
    bool m_bCreateXYZ = false;
    std::string m_strVesselId = "default";
    std::string m_strInitialWorkDir;
    uint32_t m_uFileSizeIntervalMs = 0;
    std::string m_strLocalAddress = "127.0.0.1";
    uint16_t m_iDistributionPort = 0;

    // Networking: the command socket's context and thread, and the network
    // context (send sockets, TCP server) with its thread.
    std::unique_ptr<boost::asio::io_context> m_pCommandIo;
    std::unique_ptr<boost::asio::io_context> m_pNetworkIo;
    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
    std::unique_ptr<WorkGuard> m_pCommandWork;
    std::unique_ptr<WorkGuard> m_pNetworkWork;
    std::shared_ptr<ua::pusockudp::CUDPReceiver> m_pCommandSocket;
    std::unique_ptr<ua::pusocktcp::server> m_pTcpServer;
    std::thread m_networkThread;
    std::thread m_commandThread;

    // Created by the constructor when DISK_SWAP_MANAGEMENT is on; deleted first at tear-down.
    std::unique_ptr<CDiskManager<CVXControl>> m_pDiskManager;

    // Created at the first use, after start-up; the files flush themselves on the immediate exits.
    std::shared_ptr<CLineEvents> m_pLineEvents;
    std::shared_ptr<CLineFileSet> m_pLineFiles;
};
