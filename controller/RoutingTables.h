#pragma once

#include <cstdint>
#include <memory>

namespace ua::pusockudp
{
class CUDPClient;
}

// One local UDP send socket of the controller.
struct tagSendSocket
{
    int32_t iSocketId = 0;
    int32_t iPort = 0;
    int32_t iReadWrite = 1;
    std::unique_ptr<ua::pusockudp::CUDPClient> pSender; // null when it could not be opened
};

// One routing-table entry: signals of iEventId go to the socket iSocketId.
struct tagEventRoute
{
    enum ESendMode
    {
        SEND_NOW = 0,
        SEND_REPEAT = 1,          // the data go to a repeating timer
        SEND_NOW_AND_REPEAT = 2,  // sent now, and a copy goes to a repeating timer
    };
    int32_t iEventId = 0;
    int32_t iSendMode = SEND_NOW;
    int32_t iRepeatSec = 0;
    int32_t iSocketId = 0;
};

// Ids of the controller's send sockets.
namespace sendsock
{
constexpr int32_t GUI_STATE = 1003;     // sounderPort(.., 3)
constexpr int32_t EDGE = 1006;          // edgePort()
constexpr int32_t MAIN_APP = 1007;      // sounderPort(.., 2)
constexpr int32_t DISTRIBUTION = 1008;  // sounderPort(.., 5)
constexpr int32_t ALERT = 1009;         // alertPort()
} // namespace sendsock
