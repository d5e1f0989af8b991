#include "controller/ControllerSignalIds.h"

#include <string>
#include <utility>
#include <vector>

namespace
{

// Suite message numbers that carry a name in traces.
const std::pair<int, int> VLORV_RANGES[] = {
    {0, 90},    {93, 98},   {100, 106}, {120, 124}, {130, 136}, {140, 140}, {150, 152}, {155, 157},
    {160, 163}, {170, 183}, {201, 207}, {301, 311}, {350, 358}, {400, 401}, {403, 404}, {412, 422},
    {450, 466}, {470, 475}, {491, 495}, {499, 510}, {614, 616}, {700, 707}, {750, 758}, {762, 762},
    {888, 888}, {900, 901}, {950, 952}, {999, 999}, {1000, 1000},
};

const tagSignalName FIXED_HEAD[] = {
    {_TIMEHANDL, "_TIMEHANDL"},
    {_TIMEOUT, "_TIMEOUT"},
    {_UNKNOWN, "_UNKNOWN"},
};

const tagSignalName FIXED_TAIL[] = {
    {51100, "R00"},
    {51110, "R10"},
    {51111, "R11"},
    {51112, "R12"},
    {51113, "R13"},
    {51114, "R14"},
    {51120, "R20"},
    {51130, "R30"},
    {52001, "DB_READ_ERROR"},
    {52002, "DB_READ_COMPL"},
    {52003, "START_LOG_NEW_LINE"},
    {52004, "START_LOG_REP_LINE"},
    {52005, "ERROR_FILE"},
    {52006, "VXX_TIMEOUT"},
    {52007, "VXX_ERR_TIMEOUT"},
    {52008, "CTRL_IGNORE_9999"},
    {52009, "POSITION_TIMEOUT"},
    {52010, "PRED_POS"},
    {52011, "POSQUAL"},
    {52012, "FILE_SIZE_TIMEOUT"},
    {52013, "INPUT_UDP5_FREQ_REP"},
    {52014, "INPUT_UDP6_FREQ_REP"},
    // The datagram kinds take their ids from the datagram format's own definitions.
    {VXX_RANGE_AND_DEPTH, "VXX_RANGE_AND_DEPTH"},
    {VXX_POSITION, "VXX_POSITION"},
    {VXX_SOUND_VELOCITY_PROFILE, "VXX_SOUND_VELOCITY_PROFILE"},
    {VXX_OP_RUNTIME, "VXX_OP_RUNTIME"},
    {VXX_INSTALLATION_PARAM, "VXX_INSTALLATION_PARAM"},
    {VXX_PING_DISP_DEPTH, "VXX_PING_DISP_DEPTH"},
    {VXX_ATTITUDE_VELOCITY, "VXX_ATTITUDE_VELOCITY"},
    {VXX_WATER_COLUMN, "VXX_WATER_COLUMN"},
    {VXX_STAVE, "VXX_STAVE"},
    {VXX_GENERIC, "VXX_GENERIC"},
    {VXX_IPU, "VXX_IPU"},
    {VXX_SV_PROBE, "VXX_SV_PROBE"},
    {VXX_SPC_COMPATIBILITY, "VXX_SPC_COMPATIBILITY"},
    {VXX_MHC_COMPATIBILITY, "VXX_MHC_COMPATIBILITY"},
    {VXX_SCOPE, "VXX_SCOPE"},
    {52031, "VLBINARY_TGM"},
    {END_OF_TABLE, "END_OF_TABLE"},
};

// The table is built once; its names live as long as the process.
struct SignalNameTable
{
    std::vector<std::string> names;
    std::vector<tagSignalName> rows;

    SignalNameTable()
    {
        for (const auto& range : VLORV_RANGES)
            for (int n = range.first; n <= range.second; ++n)
                // Single-digit names are padded so that "VLORV_1 " lines up with "VLORV_10".
                names.push_back("VLORV_" + std::to_string(n) + (n < 10 ? " " : ""));
        rows.assign(std::begin(FIXED_HEAD), std::end(FIXED_HEAD));
        std::size_t i = 0;
        for (const auto& range : VLORV_RANGES)
            for (int n = range.first; n <= range.second; ++n)
                rows.push_back({qrxsig::vlorv(n), names[i++].c_str()});
        rows.insert(rows.end(), std::begin(FIXED_TAIL), std::end(FIXED_TAIL));
    }
};

} // namespace

const tagSignalName* qrxsig::controllerSignalNames()
{
    static const SignalNameTable table;
    return table.rows.data();
}
