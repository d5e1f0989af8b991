#pragma once

#include "fsm/FsmTypes.h"
#include "util/VlallTypes.h"

// Signal ids of the controller's state machine. The values are fixed by the
// suite's protocols: 50000 + n is suite message n, 51100 + nn the "R" nn
// request sentence, 52001.. the controller's own events and timers, 52016..
// the datagram kinds of the processing unit (util/VlallTypes.h), 81 the
// position record.
namespace qrxsig
{

constexpr int vlorv(int n)
{
    return 50000 + n;
}

constexpr int VLORV_1 = vlorv(1);
constexpr int VLORV_3 = vlorv(3);
constexpr int VLORV_4 = vlorv(4);
constexpr int VLORV_6 = vlorv(6);
constexpr int VLORV_7 = vlorv(7);
constexpr int VLORV_24 = vlorv(24);
constexpr int VLORV_25 = vlorv(25);
constexpr int VLORV_26 = vlorv(26);
constexpr int VLORV_39 = vlorv(39);
constexpr int VLORV_48 = vlorv(48);
constexpr int VLORV_60 = vlorv(60);
constexpr int VLORV_61 = vlorv(61);
constexpr int VLORV_62 = vlorv(62);
constexpr int VLORV_471 = vlorv(471);
constexpr int VLORV_473 = vlorv(473);
constexpr int VLORV_474 = vlorv(474);
constexpr int VLORV_475 = vlorv(475);
constexpr int VLORV_751 = vlorv(751);
constexpr int VLORV_753 = vlorv(753);
constexpr int VLORV_762 = vlorv(762);

constexpr int R00 = 51100;
constexpr int R20 = 51120;

constexpr int DB_READ_ERROR = 52001;
constexpr int DB_READ_COMPL = 52002;
constexpr int START_LOG_NEW_LINE = 52003;
constexpr int START_LOG_REP_LINE = 52004;
constexpr int ERROR_FILE = 52005;
constexpr int VXX_TIMEOUT = 52006;
constexpr int VXX_ERR_TIMEOUT = 52007;
constexpr int CTRL_IGNORE_9999 = 52008;
constexpr int POSITION_TIMEOUT = 52009;
constexpr int PRED_POS = 52010;
constexpr int POSQUAL = 52011;
constexpr int FILE_SIZE_TIMEOUT = 52012;


// The position record tagQDatagram.
constexpr int Q_DATAGRAM = 81;

// The name table of the controller's signals, ended by END_OF_TABLE.
const tagSignalName* controllerSignalNames();

} // namespace qrxsig
