#pragma once

#include <string>

namespace ua::common
{
// Configuration of one processing-unit socket.
struct SocketConf
{
    static constexpr int KIND_TCP = 2;
    static constexpr int KIND_UDP = 3;
    static constexpr int KIND_NOT_SET = 127;

    int kind = KIND_NOT_SET;
    int port = 0;
    std::string address;

    // "address:port".
    std::string toString() const { return address + ":" + std::to_string(port); }
};
} // namespace ua::common
