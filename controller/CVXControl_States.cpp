#include "controller/CVXControl.h"
#include "controller/ControllerSignalIds.h"

#include <iterator>

// The transition table of every state. Entry 0 of each table is the state's
// default {row count, next state, job}; rows are searched in order and the
// first matching id wins.
const CVXControl::State* CVXControl::stateList()
{
    using C = CVXControl;
    using T = Transition;
    using namespace qrxsig;

    static constexpr T s01[] = {
        {9, C::NEW_IDLE, &C::JobDisregardSig},
        {VLORV_6, C::NEW_DBINIT, &C::JobReadDB},
        {DB_READ_ERROR, C::NEW_IDLE, &C::JobReadDBError},
        {VLORV_3, C::NEW_IDLE, &C::JobLoggingStopped},
        {VLORV_24, C::NEW_IDLE, &C::JobTerminate},
        {FILE_SIZE_TIMEOUT, C::NEW_IDLE, &C::JobDisregardSig},
        {VLORV_471, C::NEW_IDLE, &C::Save},
        {VLORV_473, C::NEW_IDLE, &C::Save},
        {VLORV_474, C::NEW_IDLE, &C::Save},
        {VLORV_475, C::NEW_IDLE, &C::Save},
    };
    static_assert(s01[0].iSignalId == std::size(s01) - 1);

    static constexpr T s02[] = {
        {10, C::NEW_DBINIT, &C::JobDisregardSig},
        {DB_READ_COMPL, C::NEW_WAIT_START, &C::JobWaitStart},
        {DB_READ_ERROR, C::NEW_DBINIT, &C::JobReadDBError},
        {VLORV_3, C::NEW_DBINIT, &C::JobLoggingStopped},
        {VLORV_6, C::NEW_DBINIT, &C::JobReadDB},
        {VLORV_24, C::NEW_IDLE, &C::JobTerminate},
        {FILE_SIZE_TIMEOUT, C::NEW_DBINIT, &C::JobDisregardSig},
        {VLORV_471, C::NEW_DBINIT, &C::Save},
        {VLORV_473, C::NEW_DBINIT, &C::Save},
        {VLORV_474, C::NEW_DBINIT, &C::Save},
        {VLORV_475, C::NEW_DBINIT, &C::Save},
    };
    static_assert(s02[0].iSignalId == std::size(s02) - 1);

    static constexpr T s03[] = {
        {19, C::NEW_WAIT_START, &C::JobRouteSig},
        {POSITION_TIMEOUT, C::NEW_WAIT_START, &C::JobPosCheck},
        {VXX_POSITION, C::NEW_WAIT_START, &C::JobAddToIntpolBuf},
        {VLORV_1, C::NEW_PREP_LOGGING, &C::JobPrepareInitLog},
        {VLORV_3, C::NEW_WAIT_START, &C::JobLoggingStopped},
        {VLORV_6, C::NEW_WAIT_START, &C::JobChgSurvey},
        {VLORV_7, C::NEW_PING_STOPPED, &C::JobPingStop1},
        {VLORV_24, C::NEW_IDLE, &C::JobTerminate},
        {VLORV_25, C::NEW_PREP_NEW_9999_LINE, &C::JobPrepareInitLog},
        {VLORV_26, C::NEW_WAIT_START, &C::Save},
        {VLORV_60, C::NEW_WAIT_START, &C::JobChgWaterColLog},
        {VLORV_61, C::NEW_WAIT_START, &C::JobChgWaterColPD},
        {VLORV_62, C::NEW_WAIT_START, &C::JobChgStavePD},
        {VLORV_762, C::NEW_WAIT_START, &C::JobChgStaveLog},
        {FILE_SIZE_TIMEOUT, C::NEW_WAIT_START, &C::JobDisregardSig},
        {VLORV_471, C::NEW_WAIT_START, &C::JobUpdateSubscription},
        {VLORV_473, C::NEW_WAIT_START, &C::JobChgMulticastAddr},
        {VLORV_474, C::NEW_P_WAIT_START, &C::JobDisregardSig},
        {VLORV_475, C::NEW_WAIT_START, &C::JobDisregardSig},
        {R20, C::NEW_WAIT_START, &C::Save},
    };
    static_assert(s03[0].iSignalId == std::size(s03) - 1);

    static constexpr T s04[] = {
        {25, C::NEW_PREP_LOGGING, &C::JobRouteSig},
        {POSITION_TIMEOUT, C::NEW_PREP_LOGGING, &C::JobPosCheck},
        {VXX_POSITION, C::NEW_PREP_LOGGING, &C::JobAddToIntpolBuf},
        {VXX_INSTALLATION_PARAM, C::NEW_PREP_LOGGING, &C::JobNewInstParam},
        {VXX_OP_RUNTIME, C::NEW_PREP_LOGGING, &C::JobNewRunTParam1},
        {VXX_SOUND_VELOCITY_PROFILE, C::NEW_PREP_LOGGING, &C::JobNewRunTParam2},
        {R20, C::NEW_PREP_LOGGING, &C::Save},
        {START_LOG_NEW_LINE, C::NEW_LOGGING_ACTIVE, &C::JobBeginFirstLine},
        {VLORV_1, C::NEW_PREP_LOGGING, &C::JobPrepareUpd},
        {VLORV_3, C::NEW_PREP_LOGGING, &C::JobLoggingActive},
        {VLORV_6, C::NEW_PREP_LOGGING, &C::Save},
        {VLORV_7, C::NEW_PREP_LOGGING, &C::JobPingStop2},
        {VLORV_24, C::NEW_IDLE, &C::JobTerminate},
        {VLORV_25, C::NEW_PREP_9999_LINE, &C::JobPrepareUpd},
        {VLORV_26, C::NEW_PREP_LOGGING, &C::Save},
        {VLORV_60, C::NEW_PREP_LOGGING, &C::JobChgWaterColLog},
        {VLORV_61, C::NEW_PREP_LOGGING, &C::JobChgWaterColPD},
        {VLORV_62, C::NEW_PREP_LOGGING, &C::JobChgStavePD},
        {VLORV_762, C::NEW_PREP_LOGGING, &C::JobChgStaveLog},
        {VXX_TIMEOUT, C::NEW_PREP_LOGGING, &C::JobReqResp},
        {VXX_ERR_TIMEOUT, C::NEW_PREP_LOGGING, &C::JobReportMissingResp1},
        {FILE_SIZE_TIMEOUT, C::NEW_PREP_LOGGING, &C::JobDisregardSig},
        {VLORV_471, C::NEW_PREP_LOGGING, &C::JobUpdateSubscription},
        {VLORV_473, C::NEW_PREP_LOGGING, &C::JobChgMulticastAddr},
        {VLORV_474, C::NEW_P_PREP_LOGGING, &C::JobDisregardSig},
        {VLORV_475, C::NEW_PREP_LOGGING, &C::JobDisregardSig},
    };
    static_assert(s04[0].iSignalId == std::size(s04) - 1);

    static constexpr T s05[] = {
        {23, C::NEW_LOGGING_ACTIVE, &C::JobLogAndRouteSig},
        {POSITION_TIMEOUT, C::NEW_LOGGING_ACTIVE, &C::JobPosCheck},
        {VXX_POSITION, C::NEW_LOGGING_ACTIVE, &C::JobAddToIntpolBuf},
        {VXX_RANGE_AND_DEPTH, C::NEW_LOGGING_ACTIVE, &C::JobAddToIntpolBuf},
        {VLORV_1, C::NEW_PREP_NORMAL_LINE, &C::JobPrepare},
        {VLORV_25, C::NEW_PREP_9999_LINE, &C::JobPrepare},
        {VXX_OP_RUNTIME, C::NEW_LOGGING_ACTIVE, &C::JobLogAndRouteSig},
        {VXX_SOUND_VELOCITY_PROFILE, C::NEW_LOGGING_ACTIVE, &C::JobLogAndRouteSig},
        {VLORV_3, C::NEW_LOGGING_ACTIVE, &C::JobLoggingActive},
        {VLORV_6, C::NEW_LOGGING_ACTIVE, &C::Save},
        {VLORV_7, C::NEW_PING_STOPPED, &C::JobPingStop3},
        {VLORV_24, C::NEW_IDLE, &C::JobTerminate},
        {VLORV_26, C::NEW_LOGGING_ACTIVE, &C::Save},
        {VLORV_60, C::NEW_LOGGING_ACTIVE, &C::JobChgWaterColLog},
        {VLORV_61, C::NEW_LOGGING_ACTIVE, &C::JobChgWaterColPD},
        {VLORV_62, C::NEW_LOGGING_ACTIVE, &C::JobChgStavePD},
        {VLORV_762, C::NEW_LOGGING_ACTIVE, &C::JobChgStaveLog},
        {FILE_SIZE_TIMEOUT, C::NEW_LOGGING_ACTIVE, &C::JobCheckLoggedSize},
        {ERROR_FILE, C::NEW_WAIT_START, &C::JobErrorOpenFile1},
        {VLORV_471, C::NEW_LOGGING_ACTIVE, &C::JobUpdateSubscription},
        {VLORV_473, C::NEW_LOGGING_ACTIVE, &C::Save},
        {VLORV_474, C::NEW_P_LOGGING_ACTIVE, &C::JobDisregardSig},
        {VLORV_475, C::NEW_LOGGING_ACTIVE, &C::JobDisregardSig},
        {R20, C::NEW_LOGGING_ACTIVE, &C::JobReqPUDgm},
    };
    static_assert(s05[0].iSignalId == std::size(s05) - 1);

    static constexpr T s06[] = {
        {26, C::NEW_PREP_NORMAL_LINE, &C::JobLogAndRouteSig},
        {POSITION_TIMEOUT, C::NEW_PREP_NORMAL_LINE, &C::JobPosCheck},
        {VXX_POSITION, C::NEW_PREP_NORMAL_LINE, &C::JobAddToIntpolBuf},
        {VXX_RANGE_AND_DEPTH, C::NEW_PREP_NORMAL_LINE, &C::JobAddToIntpolBuf},
        {VXX_INSTALLATION_PARAM, C::NEW_PREP_NORMAL_LINE, &C::JobNewInstParam},
        {VXX_OP_RUNTIME, C::NEW_PREP_NORMAL_LINE, &C::JobNewRunTParam1NL},
        {VXX_SOUND_VELOCITY_PROFILE, C::NEW_PREP_NORMAL_LINE, &C::JobRunTParam2NL},
        {R20, C::NEW_PREP_NORMAL_LINE, &C::Save},
        {START_LOG_NEW_LINE, C::NEW_LOGGING_ACTIVE, &C::JobBeginNormalLine},
        {VLORV_1, C::NEW_PREP_NORMAL_LINE, &C::JobPrepareUpd},
        {VLORV_3, C::NEW_PREP_NORMAL_LINE, &C::Save},
        {VLORV_6, C::NEW_PREP_NORMAL_LINE, &C::Save},
        {VLORV_7, C::NEW_PING_STOPPED, &C::JobPingStop3},
        {VLORV_24, C::NEW_IDLE, &C::JobTerminate},
        {VLORV_25, C::NEW_PREP_9999_LINE, &C::JobPrepareUpd},
        {VLORV_26, C::NEW_PREP_NORMAL_LINE, &C::Save},
        {VLORV_60, C::NEW_PREP_NORMAL_LINE, &C::JobChgWaterColLog},
        {VLORV_61, C::NEW_PREP_NORMAL_LINE, &C::JobChgWaterColPD},
        {VLORV_62, C::NEW_PREP_NORMAL_LINE, &C::JobChgStavePD},
        {VLORV_762, C::NEW_PREP_NORMAL_LINE, &C::JobChgStaveLog},
        {VXX_TIMEOUT, C::NEW_PREP_NORMAL_LINE, &C::JobReqResp},
        {VXX_ERR_TIMEOUT, C::NEW_PREP_NORMAL_LINE, &C::JobReportMissingResp2},
        {FILE_SIZE_TIMEOUT, C::NEW_PREP_NORMAL_LINE, &C::JobCheckLoggedSize},
        {VLORV_471, C::NEW_PREP_NORMAL_LINE, &C::JobUpdateSubscription},
        {VLORV_473, C::NEW_PREP_NORMAL_LINE, &C::Save},
        {VLORV_474, C::NEW_P_PREP_NORMAL_LINE, &C::JobDisregardSig},
        {VLORV_475, C::NEW_PREP_NORMAL_LINE, &C::JobDisregardSig},
    };
    static_assert(s06[0].iSignalId == std::size(s06) - 1);

    static constexpr T s07[] = {
        {27, C::NEW_PREP_9999_LINE, &C::JobLogAndRouteSig},
        {POSITION_TIMEOUT, C::NEW_PREP_9999_LINE, &C::JobPosCheck},
        {VXX_POSITION, C::NEW_PREP_9999_LINE, &C::JobAddToIntpolBuf},
        {VXX_RANGE_AND_DEPTH, C::NEW_PREP_9999_LINE, &C::JobAddToIntpolBuf},
        {VXX_INSTALLATION_PARAM, C::NEW_PREP_9999_LINE, &C::JobNewInstParam},
        {VXX_OP_RUNTIME, C::NEW_PREP_9999_LINE, &C::JobNewRunTParam1NL},
        {VXX_SOUND_VELOCITY_PROFILE, C::NEW_PREP_9999_LINE, &C::JobRunTParam2NL},
        {R20, C::NEW_PREP_9999_LINE, &C::Save},
        {START_LOG_NEW_LINE, C::NEW_LOGGING_STOPPED, &C::JobBegin9999Line},
        {START_LOG_REP_LINE, C::NEW_LOGGING_STOPPED, &C::JobBeginRep9999Line},
        {VLORV_1, C::NEW_PREP_NORMAL_LINE, &C::JobPrepareChg},
        {VLORV_3, C::NEW_PREP_9999_LINE, &C::Save},
        {VLORV_6, C::NEW_PREP_9999_LINE, &C::Save},
        {VLORV_7, C::NEW_PING_STOPPED, &C::JobPingStop3},
        {VLORV_24, C::NEW_IDLE, &C::JobTerminate},
        {VLORV_25, C::NEW_PREP_9999_LINE, &C::JobPrepareUpd},
        {VLORV_26, C::NEW_PREP_9999_LINE, &C::Save},
        {VLORV_60, C::NEW_PREP_9999_LINE, &C::JobChgWaterColLog},
        {VLORV_61, C::NEW_PREP_9999_LINE, &C::JobChgWaterColPD},
        {VLORV_62, C::NEW_PREP_9999_LINE, &C::JobChgStavePD},
        {VLORV_762, C::NEW_PREP_9999_LINE, &C::JobChgStaveLog},
        {VXX_TIMEOUT, C::NEW_PREP_9999_LINE, &C::JobReqResp},
        {VXX_ERR_TIMEOUT, C::NEW_PREP_9999_LINE, &C::JobReportMissingResp3},
        {FILE_SIZE_TIMEOUT, C::NEW_PREP_9999_LINE, &C::JobCheckLoggedSize},
        {VLORV_471, C::NEW_PREP_9999_LINE, &C::JobUpdateSubscription},
        {VLORV_473, C::NEW_PREP_9999_LINE, &C::Save},
        {VLORV_474, C::NEW_P_PREP_9999_LINE, &C::JobDisregardSig},
        {VLORV_475, C::NEW_PREP_9999_LINE, &C::JobDisregardSig},
    };
    static_assert(s07[0].iSignalId == std::size(s07) - 1);

    static constexpr T s08[] = {
        {24, C::NEW_LOGGING_STOPPED, &C::JobLogDefaultAndRouteSig},
        {POSITION_TIMEOUT, C::NEW_LOGGING_STOPPED, &C::JobPosCheck},
        {VXX_POSITION, C::NEW_LOGGING_STOPPED, &C::JobAddToIntpolBuf},
        {VXX_RANGE_AND_DEPTH, C::NEW_LOGGING_STOPPED, &C::JobAddToIntpolBuf},
        {VXX_INSTALLATION_PARAM, C::NEW_LOGGING_STOPPED, &C::JobLogDefaultAndRouteSig},
        {VXX_OP_RUNTIME, C::NEW_LOGGING_STOPPED, &C::JobLogDefaultAndRouteSig},
        {VXX_SOUND_VELOCITY_PROFILE, C::NEW_LOGGING_STOPPED, &C::JobLogDefaultAndRouteSig},
        {R20, C::NEW_LOGGING_STOPPED, &C::JobReqPUDgm},
        {VLORV_1, C::NEW_PREP_NORMAL_LINE, &C::JobPrepare},
        {VLORV_6, C::NEW_PREP_9999_LINE, &C::JobPrepChgSurvey},
        {VLORV_7, C::NEW_PING_STOPPED, &C::JobPingStop4},
        {VLORV_3, C::NEW_LOGGING_STOPPED, &C::JobLoggingStopped},
        {VLORV_24, C::NEW_IDLE, &C::JobTerminate},
        {VLORV_25, C::NEW_PREP_9999_LINE, &C::JobPrepareRep9999},
        {VLORV_26, C::NEW_LOGGING_STOPPED, &C::JobRenameTmp9999},
        {ERROR_FILE, C::NEW_LOGGING_STOPPED, &C::JobErrorOpenFile},
        {VLORV_60, C::NEW_LOGGING_STOPPED, &C::JobChgWaterColLog},
        {VLORV_61, C::NEW_LOGGING_STOPPED, &C::JobChgWaterColPD},
        {VLORV_62, C::NEW_LOGGING_STOPPED, &C::JobChgStavePD},
        {VLORV_762, C::NEW_LOGGING_STOPPED, &C::JobChgStaveLog},
        {FILE_SIZE_TIMEOUT, C::NEW_LOGGING_STOPPED, &C::JobCheckLoggedSize},
        {VLORV_471, C::NEW_LOGGING_STOPPED, &C::JobUpdateSubscription},
        {VLORV_473, C::NEW_LOGGING_STOPPED, &C::Save},
        {VLORV_474, C::NEW_P_LOGGING_STOPPED, &C::JobDisregardSig},
        {VLORV_475, C::NEW_LOGGING_STOPPED, &C::JobDisregardSig},
    };
    static_assert(s08[0].iSignalId == std::size(s08) - 1);

    static constexpr T s09[] = {
        {22, C::NEW_PING_STOPPED, &C::JobAddLogAndRouteSig},
        {POSITION_TIMEOUT, C::NEW_PING_STOPPED, &C::JobPosCheck},
        {VXX_POSITION, C::NEW_PING_STOPPED, &C::JobAddToIntpolBuf},
        {VXX_INSTALLATION_PARAM, C::NEW_PING_STOPPED, &C::JobAddLogAndRouteSig},
        {VXX_OP_RUNTIME, C::NEW_PING_STOPPED, &C::JobAddLogAndRouteSig},
        {VXX_SOUND_VELOCITY_PROFILE, C::NEW_PING_STOPPED, &C::JobAddLogAndRouteSig},
        {R20, C::NEW_PING_STOPPED, &C::JobReqPUDgm},
        {VLORV_1, C::NEW_PREP_LOGGING, &C::JobPrepareInitLog},
        {VLORV_6, C::NEW_PING_STOPPED, &C::JobChgSurvey},
        {VLORV_7, C::NEW_PING_STOPPED, &C::JobDisregardSig},
        {VLORV_3, C::NEW_PING_STOPPED, &C::JobLoggingStopped},
        {VLORV_24, C::NEW_IDLE, &C::JobTerminate},
        {VLORV_25, C::NEW_PREP_NEW_9999_LINE, &C::JobPrepareInitLog},
        {VLORV_26, C::NEW_PING_STOPPED, &C::Save},
        {VLORV_60, C::NEW_PING_STOPPED, &C::JobChgWaterColLog},
        {VLORV_61, C::NEW_PING_STOPPED, &C::JobChgWaterColPD},
        {VLORV_62, C::NEW_PING_STOPPED, &C::JobChgStavePD},
        {VLORV_762, C::NEW_PING_STOPPED, &C::JobChgStaveLog},
        {FILE_SIZE_TIMEOUT, C::NEW_PING_STOPPED, &C::JobDisregardSig},
        {VLORV_471, C::NEW_PING_STOPPED, &C::JobUpdateSubscription},
        {VLORV_473, C::NEW_PING_STOPPED, &C::JobChgMulticastAddr},
        {VLORV_474, C::NEW_P_PING_STOPPED, &C::JobDisregardSig},
        {VLORV_475, C::NEW_PING_STOPPED, &C::JobDisregardSig},
    };
    static_assert(s09[0].iSignalId == std::size(s09) - 1);

    static constexpr T s10[] = {
        {25, C::NEW_PREP_NEW_9999_LINE, &C::JobAddLogAndRouteSig},
        {POSITION_TIMEOUT, C::NEW_PREP_NEW_9999_LINE, &C::JobPosCheck},
        {VXX_POSITION, C::NEW_PREP_NEW_9999_LINE, &C::JobAddToIntpolBuf},
        {VXX_INSTALLATION_PARAM, C::NEW_PREP_NEW_9999_LINE, &C::JobNewInstParam},
        {VXX_OP_RUNTIME, C::NEW_PREP_NEW_9999_LINE, &C::JobNewRunTParam1},
        {VXX_SOUND_VELOCITY_PROFILE, C::NEW_PREP_NEW_9999_LINE, &C::JobNewRunTParam2},
        {R20, C::NEW_PREP_NEW_9999_LINE, &C::Save},
        {START_LOG_NEW_LINE, C::NEW_LOGGING_STOPPED, &C::JobBeginNew9999Line},
        {VLORV_1, C::NEW_PREP_LOGGING, &C::JobPrepareUpd},
        {VLORV_3, C::NEW_PREP_NEW_9999_LINE, &C::JobLoggingStopped},
        {VLORV_6, C::NEW_PREP_NEW_9999_LINE, &C::Save},
        {VLORV_7, C::NEW_PING_STOPPED, &C::JobPingStop4},
        {VLORV_24, C::NEW_IDLE, &C::JobTerminate},
        {VLORV_25, C::NEW_PREP_NEW_9999_LINE, &C::JobPrepareUpd},
        {VLORV_26, C::NEW_PREP_NEW_9999_LINE, &C::Save},
        {VLORV_60, C::NEW_PREP_NEW_9999_LINE, &C::JobChgWaterColLog},
        {VLORV_61, C::NEW_PREP_NEW_9999_LINE, &C::JobChgWaterColPD},
        {VLORV_62, C::NEW_PREP_NEW_9999_LINE, &C::JobChgStavePD},
        {VLORV_762, C::NEW_PREP_NEW_9999_LINE, &C::JobChgStaveLog},
        {VXX_TIMEOUT, C::NEW_PREP_NEW_9999_LINE, &C::JobReqResp},
        {VXX_ERR_TIMEOUT, C::NEW_PREP_NEW_9999_LINE, &C::JobReportMissingResp3},
        {FILE_SIZE_TIMEOUT, C::NEW_PREP_NEW_9999_LINE, &C::JobDisregardSig},
        {VLORV_471, C::NEW_PREP_NEW_9999_LINE, &C::JobUpdateSubscription},
        {VLORV_473, C::NEW_PREP_NEW_9999_LINE, &C::JobChgMulticastAddr},
        {VLORV_474, C::NEW_P_PREP_NEW_9999_LINE, &C::JobDisregardSig},
        {VLORV_475, C::NEW_PREP_NEW_9999_LINE, &C::JobDisregardSig},
    };
    static_assert(s10[0].iSignalId == std::size(s10) - 1);

    static constexpr T s11[] = {
        {18, C::NEW_P_WAIT_START, &C::JobPassiveRouteSig},
        {POSITION_TIMEOUT, C::NEW_P_WAIT_START, &C::JobPosCheck},
        {VXX_POSITION, C::NEW_P_WAIT_START, &C::JobAddToIntpolBuf},
        {VLORV_1, C::NEW_P_PREP_LOGGING, &C::JobPassivePrepareInitLog},
        {VLORV_3, C::NEW_P_WAIT_START, &C::JobLoggingStopped},
        {VLORV_6, C::NEW_P_WAIT_START, &C::JobChgSurvey},
        {VLORV_7, C::NEW_P_PING_STOPPED, &C::JobPassivePingStop1},
        {VLORV_24, C::NEW_IDLE, &C::JobTerminate},
        {VLORV_25, C::NEW_P_PREP_NEW_9999_LINE, &C::JobPassivePrepareInitLog},
        {VLORV_26, C::NEW_P_WAIT_START, &C::Save},
        {VLORV_60, C::NEW_P_WAIT_START, &C::JobPassiveChgWaterColLog},
        {VLORV_61, C::NEW_P_WAIT_START, &C::JobPassiveChgWaterColPD},
        {VLORV_62, C::NEW_P_WAIT_START, &C::JobPassiveChgStavePD},
        {VLORV_762, C::NEW_P_WAIT_START, &C::JobChgStaveLog},
        {FILE_SIZE_TIMEOUT, C::NEW_P_WAIT_START, &C::JobDisregardSig},
        {VLORV_471, C::NEW_P_WAIT_START, &C::JobUpdateSubscription},
        {VLORV_473, C::NEW_P_WAIT_START, &C::JobChgMulticastAddr},
        {VLORV_474, C::NEW_P_WAIT_START, &C::JobDisregardSig},
        {VLORV_475, C::NEW_WAIT_START, &C::JobDisregardSig},
    };
    static_assert(s11[0].iSignalId == std::size(s11) - 1);

    static constexpr T s12[] = {
        {19, C::NEW_P_PREP_LOGGING, &C::JobPassiveRouteSig},
        {POSITION_TIMEOUT, C::NEW_P_PREP_LOGGING, &C::JobPosCheck},
        {VXX_POSITION, C::NEW_P_PREP_LOGGING, &C::JobAddToIntpolBuf},
        {START_LOG_NEW_LINE, C::NEW_P_LOGGING_ACTIVE, &C::JobPassiveBeginFirstLine},
        {VLORV_3, C::NEW_P_PREP_LOGGING, &C::JobLoggingActive},
        {VLORV_6, C::NEW_P_PREP_LOGGING, &C::Save},
        {VLORV_7, C::NEW_P_PREP_LOGGING, &C::JobPassivePingStop2},
        {VLORV_24, C::NEW_IDLE, &C::JobTerminate},
        {VLORV_26, C::NEW_P_PREP_LOGGING, &C::Save},
        {VLORV_60, C::NEW_P_PREP_LOGGING, &C::JobPassiveChgWaterColLog},
        {VLORV_61, C::NEW_P_PREP_LOGGING, &C::JobPassiveChgWaterColPD},
        {VLORV_62, C::NEW_P_PREP_LOGGING, &C::JobPassiveChgStavePD},
        {VLORV_762, C::NEW_P_PREP_LOGGING, &C::JobChgStaveLog},
        {VXX_TIMEOUT, C::NEW_P_PREP_LOGGING, &C::JobReqResp},
        {VXX_ERR_TIMEOUT, C::NEW_P_PREP_LOGGING, &C::JobReportMissingResp1},
        {FILE_SIZE_TIMEOUT, C::NEW_P_PREP_LOGGING, &C::JobDisregardSig},
        {VLORV_471, C::NEW_P_PREP_LOGGING, &C::JobUpdateSubscription},
        {VLORV_473, C::NEW_P_PREP_LOGGING, &C::JobChgMulticastAddr},
        {VLORV_474, C::NEW_P_PREP_LOGGING, &C::JobDisregardSig},
        {VLORV_475, C::NEW_PREP_LOGGING, &C::JobDisregardSig},
    };
    static_assert(s12[0].iSignalId == std::size(s12) - 1);

    static constexpr T s13[] = {
        {19, C::NEW_P_LOGGING_ACTIVE, &C::JobPassiveLogAndRouteSig},
        {POSITION_TIMEOUT, C::NEW_P_LOGGING_ACTIVE, &C::JobPosCheck},
        {VXX_POSITION, C::NEW_P_LOGGING_ACTIVE, &C::JobAddToIntpolBuf},
        {VXX_RANGE_AND_DEPTH, C::NEW_P_LOGGING_ACTIVE, &C::JobAddToIntpolBuf},
        {VLORV_1, C::NEW_P_PREP_NORMAL_LINE, &C::JobPassivePrepare},
        {VLORV_25, C::NEW_P_PREP_9999_LINE, &C::JobPassivePrepare},
        {VLORV_3, C::NEW_P_LOGGING_ACTIVE, &C::JobLoggingActive},
        {VLORV_6, C::NEW_P_LOGGING_ACTIVE, &C::Save},
        {VLORV_7, C::NEW_P_PING_STOPPED, &C::JobPassivePingStop3},
        {VLORV_24, C::NEW_IDLE, &C::JobTerminate},
        {VLORV_26, C::NEW_P_LOGGING_ACTIVE, &C::Save},
        {VLORV_60, C::NEW_P_LOGGING_ACTIVE, &C::JobPassiveChgWaterColLog},
        {VLORV_61, C::NEW_P_LOGGING_ACTIVE, &C::JobPassiveChgWaterColPD},
        {VLORV_62, C::NEW_P_LOGGING_ACTIVE, &C::JobPassiveChgStavePD},
        {VLORV_762, C::NEW_P_LOGGING_ACTIVE, &C::JobChgStaveLog},
        {FILE_SIZE_TIMEOUT, C::NEW_P_LOGGING_ACTIVE, &C::JobCheckLoggedSize},
        {VLORV_471, C::NEW_P_LOGGING_ACTIVE, &C::JobUpdateSubscription},
        {VLORV_473, C::NEW_P_LOGGING_ACTIVE, &C::Save},
        {VLORV_474, C::NEW_P_LOGGING_ACTIVE, &C::JobDisregardSig},
        {VLORV_475, C::NEW_LOGGING_ACTIVE, &C::JobDisregardSig},
    };
    static_assert(s13[0].iSignalId == std::size(s13) - 1);

    static constexpr T s14[] = {
        {20, C::NEW_P_PREP_NORMAL_LINE, &C::JobPassiveLogAndRouteSig},
        {POSITION_TIMEOUT, C::NEW_P_PREP_NORMAL_LINE, &C::JobPosCheck},
        {VXX_POSITION, C::NEW_P_PREP_NORMAL_LINE, &C::JobAddToIntpolBuf},
        {VXX_RANGE_AND_DEPTH, C::NEW_P_PREP_NORMAL_LINE, &C::JobAddToIntpolBuf},
        {START_LOG_NEW_LINE, C::NEW_P_LOGGING_ACTIVE, &C::JobPassiveBeginNormalLine},
        {VLORV_3, C::NEW_P_PREP_NORMAL_LINE, &C::Save},
        {VLORV_6, C::NEW_P_PREP_NORMAL_LINE, &C::Save},
        {VLORV_7, C::NEW_P_PING_STOPPED, &C::JobPassivePingStop3},
        {VLORV_24, C::NEW_IDLE, &C::JobTerminate},
        {VLORV_26, C::NEW_P_PREP_NORMAL_LINE, &C::Save},
        {VLORV_60, C::NEW_P_PREP_NORMAL_LINE, &C::JobPassiveChgWaterColLog},
        {VLORV_61, C::NEW_P_PREP_NORMAL_LINE, &C::JobPassiveChgWaterColPD},
        {VLORV_62, C::NEW_P_PREP_NORMAL_LINE, &C::JobPassiveChgStavePD},
        {VLORV_762, C::NEW_P_PREP_NORMAL_LINE, &C::JobChgStaveLog},
        {VXX_TIMEOUT, C::NEW_P_PREP_NORMAL_LINE, &C::JobReqResp},
        {VXX_ERR_TIMEOUT, C::NEW_P_PREP_NORMAL_LINE, &C::JobReportMissingResp2},
        {FILE_SIZE_TIMEOUT, C::NEW_P_PREP_NORMAL_LINE, &C::JobCheckLoggedSize},
        {VLORV_471, C::NEW_P_PREP_NORMAL_LINE, &C::JobUpdateSubscription},
        {VLORV_473, C::NEW_P_PREP_NORMAL_LINE, &C::Save},
        {VLORV_474, C::NEW_P_PREP_NORMAL_LINE, &C::JobDisregardSig},
        {VLORV_475, C::NEW_PREP_NORMAL_LINE, &C::JobDisregardSig},
    };
    static_assert(s14[0].iSignalId == std::size(s14) - 1);

    static constexpr T s15[] = {
        {24, C::NEW_P_PREP_9999_LINE, &C::JobPassiveLogAndRouteSig},
        {POSITION_TIMEOUT, C::NEW_P_PREP_9999_LINE, &C::JobPosCheck},
        {VXX_POSITION, C::NEW_P_PREP_9999_LINE, &C::JobAddToIntpolBuf},
        {VXX_RANGE_AND_DEPTH, C::NEW_P_PREP_9999_LINE, &C::JobAddToIntpolBuf},
        {VXX_INSTALLATION_PARAM, C::NEW_P_PREP_9999_LINE, &C::JobNewInstParam},
        {VXX_OP_RUNTIME, C::NEW_P_PREP_9999_LINE, &C::JobNewRunTParam1NL},
        {VXX_SOUND_VELOCITY_PROFILE, C::NEW_P_PREP_9999_LINE, &C::JobRunTParam2NL},
        {START_LOG_NEW_LINE, C::NEW_P_LOGGING_STOPPED, &C::JobPassiveBegin9999Line},
        {START_LOG_REP_LINE, C::NEW_P_LOGGING_STOPPED, &C::JobPassiveBeginRep9999Line},
        {VLORV_3, C::NEW_P_PREP_9999_LINE, &C::Save},
        {VLORV_6, C::NEW_P_PREP_9999_LINE, &C::Save},
        {VLORV_7, C::NEW_P_PING_STOPPED, &C::JobPassivePingStop3},
        {VLORV_24, C::NEW_IDLE, &C::JobTerminate},
        {VLORV_26, C::NEW_P_PREP_9999_LINE, &C::Save},
        {VLORV_60, C::NEW_P_PREP_9999_LINE, &C::JobPassiveChgWaterColLog},
        {VLORV_61, C::NEW_P_PREP_9999_LINE, &C::JobPassiveChgWaterColPD},
        {VLORV_62, C::NEW_P_PREP_9999_LINE, &C::JobPassiveChgStavePD},
        {VLORV_762, C::NEW_P_PREP_9999_LINE, &C::JobChgStaveLog},
        {VXX_TIMEOUT, C::NEW_P_PREP_9999_LINE, &C::JobReqResp},
        {VXX_ERR_TIMEOUT, C::NEW_P_PREP_9999_LINE, &C::JobReportMissingResp3},
        {FILE_SIZE_TIMEOUT, C::NEW_P_PREP_9999_LINE, &C::JobCheckLoggedSize},
        {VLORV_471, C::NEW_P_PREP_9999_LINE, &C::JobUpdateSubscription},
        {VLORV_473, C::NEW_P_PREP_9999_LINE, &C::Save},
        {VLORV_474, C::NEW_P_PREP_9999_LINE, &C::JobDisregardSig},
        {VLORV_475, C::NEW_PREP_9999_LINE, &C::JobDisregardSig},
    };
    static_assert(s15[0].iSignalId == std::size(s15) - 1);

    static constexpr T s16[] = {
        {19, C::NEW_P_LOGGING_STOPPED, &C::JobPassiveLogDefaultAndRouteSig},
        {POSITION_TIMEOUT, C::NEW_P_LOGGING_STOPPED, &C::JobPosCheck},
        {VXX_POSITION, C::NEW_P_LOGGING_STOPPED, &C::JobAddToIntpolBuf},
        {VXX_RANGE_AND_DEPTH, C::NEW_P_LOGGING_STOPPED, &C::JobAddToIntpolBuf},
        {VLORV_1, C::NEW_P_PREP_NORMAL_LINE, &C::JobPassivePrepare},
        {VLORV_6, C::NEW_P_PREP_9999_LINE, &C::JobPrepChgSurvey},
        {VLORV_7, C::NEW_P_PING_STOPPED, &C::JobPassivePingStop4},
        {VLORV_3, C::NEW_P_LOGGING_STOPPED, &C::JobLoggingStopped},
        {VLORV_24, C::NEW_IDLE, &C::JobTerminate},
        {VLORV_25, C::NEW_P_PREP_9999_LINE, &C::JobPassivePrepareRep9999},
        {VLORV_26, C::NEW_P_LOGGING_STOPPED, &C::JobRenameTmp9999},
        {VLORV_60, C::NEW_P_LOGGING_STOPPED, &C::JobPassiveChgWaterColLog},
        {VLORV_61, C::NEW_P_LOGGING_STOPPED, &C::JobPassiveChgWaterColPD},
        {VLORV_62, C::NEW_P_LOGGING_STOPPED, &C::JobPassiveChgStavePD},
        {VLORV_762, C::NEW_P_LOGGING_STOPPED, &C::JobChgStaveLog},
        {FILE_SIZE_TIMEOUT, C::NEW_P_LOGGING_STOPPED, &C::JobCheckLoggedSize},
        {VLORV_471, C::NEW_P_LOGGING_STOPPED, &C::JobUpdateSubscription},
        {VLORV_473, C::NEW_P_LOGGING_STOPPED, &C::Save},
        {VLORV_474, C::NEW_P_LOGGING_STOPPED, &C::JobDisregardSig},
        {VLORV_475, C::NEW_LOGGING_STOPPED, &C::JobDisregardSig},
    };
    static_assert(s16[0].iSignalId == std::size(s16) - 1);

    static constexpr T s17[] = {
        {18, C::NEW_P_PING_STOPPED, &C::JobPassiveAddLogAndRouteSig},
        {POSITION_TIMEOUT, C::NEW_P_PING_STOPPED, &C::JobPosCheck},
        {VXX_POSITION, C::NEW_P_PING_STOPPED, &C::JobAddToIntpolBuf},
        {VLORV_1, C::NEW_P_PREP_LOGGING, &C::JobPassivePrepareInitLog},
        {VLORV_6, C::NEW_P_PING_STOPPED, &C::JobChgSurvey},
        {VLORV_7, C::NEW_P_PING_STOPPED, &C::JobDisregardSig},
        {VLORV_3, C::NEW_P_PING_STOPPED, &C::JobLoggingStopped},
        {VLORV_24, C::NEW_IDLE, &C::JobTerminate},
        {VLORV_25, C::NEW_P_PREP_NEW_9999_LINE, &C::JobPassivePrepareInitLog},
        {VLORV_26, C::NEW_P_PING_STOPPED, &C::Save},
        {VLORV_60, C::NEW_P_PING_STOPPED, &C::JobPassiveChgWaterColLog},
        {VLORV_61, C::NEW_P_PING_STOPPED, &C::JobPassiveChgWaterColPD},
        {VLORV_62, C::NEW_P_PING_STOPPED, &C::JobPassiveChgStavePD},
        {VLORV_762, C::NEW_P_PING_STOPPED, &C::JobChgStaveLog},
        {FILE_SIZE_TIMEOUT, C::NEW_P_PING_STOPPED, &C::JobDisregardSig},
        {VLORV_471, C::NEW_P_PING_STOPPED, &C::JobUpdateSubscription},
        {VLORV_473, C::NEW_P_PING_STOPPED, &C::JobChgMulticastAddr},
        {VLORV_474, C::NEW_P_PING_STOPPED, &C::JobDisregardSig},
        {VLORV_475, C::NEW_PING_STOPPED, &C::JobDisregardSig},
    };
    static_assert(s17[0].iSignalId == std::size(s17) - 1);

    static constexpr T s18[] = {
        {19, C::NEW_P_PREP_NEW_9999_LINE, &C::JobPassiveAddLogAndRouteSig},
        {POSITION_TIMEOUT, C::NEW_P_PREP_NEW_9999_LINE, &C::JobPosCheck},
        {VXX_POSITION, C::NEW_P_PREP_NEW_9999_LINE, &C::JobAddToIntpolBuf},
        {START_LOG_NEW_LINE, C::NEW_P_LOGGING_STOPPED, &C::JobPassiveBeginNew9999Line},
        {VLORV_3, C::NEW_P_PREP_NEW_9999_LINE, &C::JobLoggingStopped},
        {VLORV_6, C::NEW_P_PREP_NEW_9999_LINE, &C::Save},
        {VLORV_7, C::NEW_P_PING_STOPPED, &C::JobPassivePingStop4},
        {VLORV_24, C::NEW_IDLE, &C::JobTerminate},
        {VLORV_26, C::NEW_P_PREP_NEW_9999_LINE, &C::Save},
        {VLORV_60, C::NEW_P_PREP_NEW_9999_LINE, &C::JobPassiveChgWaterColLog},
        {VLORV_61, C::NEW_P_PREP_NEW_9999_LINE, &C::JobPassiveChgWaterColPD},
        {VLORV_62, C::NEW_P_PREP_NEW_9999_LINE, &C::JobPassiveChgStavePD},
        {VLORV_762, C::NEW_P_PREP_NEW_9999_LINE, &C::JobChgStaveLog},
        {VXX_TIMEOUT, C::NEW_P_PREP_NEW_9999_LINE, &C::JobReqResp},
        {VXX_ERR_TIMEOUT, C::NEW_P_PREP_NEW_9999_LINE, &C::JobReportMissingResp3},
        {FILE_SIZE_TIMEOUT, C::NEW_P_PREP_NEW_9999_LINE, &C::JobDisregardSig},
        {VLORV_471, C::NEW_P_PREP_NEW_9999_LINE, &C::JobUpdateSubscription},
        {VLORV_473, C::NEW_P_PREP_NEW_9999_LINE, &C::JobChgMulticastAddr},
        {VLORV_474, C::NEW_P_PREP_NEW_9999_LINE, &C::JobDisregardSig},
        {VLORV_475, C::NEW_PREP_NEW_9999_LINE, &C::JobDisregardSig},
    };
    static_assert(s18[0].iSignalId == std::size(s18) - 1);

    static constexpr State states[STATE_COUNT] = {
        {s01, "NEW_IDLE"},
        {s02, "NEW_DBINIT"},
        {s03, "NEW_WAIT_START"},
        {s04, "NEW_PREP_LOGGING"},
        {s05, "NEW_LOGGING_ACTIVE"},
        {s06, "NEW_PREP_NORMAL_LINE"},
        {s07, "NEW_PREP_9999_LINE"},
        {s08, "NEW_LOGGING_STOPPED"},
        {s09, "NEW_PING_STOPPED"},
        {s10, "NEW_PREP_NEW_9999_LINE"},
        {s11, "NEW_P_WAIT_START"},
        {s12, "NEW_P_PREP_LOGGING"},
        {s13, "NEW_P_LOGGING_ACTIVE"},
        {s14, "NEW_P_PREP_NORMAL_LINE"},
        {s15, "NEW_P_PREP_9999_LINE"},
        {s16, "NEW_P_LOGGING_STOPPED"},
        {s17, "NEW_P_PING_STOPPED"},
        {s18, "NEW_P_PREP_NEW_9999_LINE"},
    };
    return states;
}

const CVXControl::Transition* CVXControl::unusedStateTable()
{
    using C = CVXControl;
    using T = Transition;
    static constexpr T s19[] = {
        {1, C::UNUSED_TABLE_STATE, &C::JobDisregardSig},
        {qrxsig::VLORV_24, C::NEW_IDLE, &C::JobTerminate},
    };
    static_assert(s19[0].iSignalId == std::size(s19) - 1);
    return s19;
}
