#pragma once
// The depth products of a ping: the "$VLORV,31" summary text and the NMEA DPT and DBS
// sentences, each at most once a second, handed to the main object and sent by UDP to the
// fixed local ports. One per process (the distributor's); its clock gates and the talker, read
// once, are that process's.
//
// Threads: all operations run on one thread (the one that hands the engine's fans over).

#include "util/COncePerSecond.h"
#include "makeXYZ_RT/FanRecord.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CHQRX_Main;

namespace ua::pusockudp
{
class CUDPClient;
}

class CDepthProducts
{
public:
    static constexpr int EDGE_PORT = 4002;       // "$VLORV,31"
    static constexpr int DEPTH_PORT = 4310;      // DPT and DBS
    static constexpr int DEPTH_COPY_PORT = 4410; // DPT again

    using Clock = std::function<std::int64_t()>;      // ms since the epoch
    using TokenReader = std::function<std::string()>; // the MAKEXYZ_NMEA_TID token

    // Empty arguments: the system clock and the process's token store.
    explicit CDepthProducts(Clock clock = {}, TokenReader talkerToken = {});
    ~CDepthProducts();
    CDepthProducts(const CDepthProducts&) = delete;
    CDepthProducts& operator=(const CDepthProducts&) = delete;

    // Replaces the token reader (before the first talker is read).
    void setTalkerToken(TokenReader talkerToken) { m_talkerToken = std::move(talkerToken); }
    // Not owned; null: products go only to the UDP ports.
    void setMainObject(CHQRX_Main* main) { m_pMain = main; }

    // The text of one fan or a pair, when a second has passed since the last; true when sent.
    bool sendVLORV31Once(std::uint16_t model, std::uint8_t serial, const tagFanView* fans, int count);
    void sendVLORV31Local(const std::string& text);

    // DPT and DBS of fan `fanIndex` (0, or 1 for the second head) when a second has passed;
    // in dual head only fan 1 restarts the second, so both fans of a ping go out. True when sent.
    bool sendNmeaDepthSentences(std::uint16_t model, const tagFanView& fan, int fanIndex, bool dualHead);
    void sendNmeaDepthLocal(const std::string& dpt, const std::string& dbs, int fanIndex);

    // The talker: the token when it holds two characters (read at the first call), else the
    // model's from the table.
    std::string talker(std::uint16_t model);

private:
    void sendUdp(std::unique_ptr<ua::pusockudp::CUDPClient>& socket, int port, const std::string& text);
    void handToMain(const char* type, const std::string& text);

    Clock m_clock;
    TokenReader m_talkerToken;
    std::optional<std::string> m_talkerTokenValue;
    CHQRX_Main* m_pMain = nullptr;
    COncePerSecond m_vlorvGate;
    COncePerSecond m_depthGate;
    boost::asio::io_context m_io;
    std::unique_ptr<ua::pusockudp::CUDPClient> m_pEdgeSocket;  // to EDGE_PORT
    std::unique_ptr<ua::pusockudp::CUDPClient> m_pDepthSocket; // to DEPTH_PORT
    std::unique_ptr<ua::pusockudp::CUDPClient> m_pCopySocket;  // to DEPTH_COPY_PORT
};
