#include "pulink/CPUSocketInterf.h"

#include "pulink/PuQueues.h"

#include "LinkFixture.h"
#include "tests/MessageDefragDemo/DgmBytesText.h"
#include "tests/support/DatagramBuilder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WaitFor.h"
#include "util/VlallTypes.h"

#include <QString>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <mutex>

namespace
{
using qrxtest::bytesOf;

constexpr std::uint16_t kModel = 611;
constexpr std::uint8_t kSerial = 7;

qrxtest::DgmHeaderSpec ours(std::uint8_t version = 0, std::uint32_t timeSec = 1700000000)
{
    return qrxtest::DgmHeaderSpec{version, kSerial, kModel, timeSec, 0};
}

std::string validSpo()
{
    qrxtest::SpoSpec spec;
    spec.header = ours();
    return qrxtest::makeSpo(spec);
}

qrxtest::PartitionSet mrzSet(std::uint8_t version, std::uint16_t ping, int count)
{
    qrxtest::MrzSpec spec;
    spec.header = ours(version, 1700000000u + ping);
    spec.pingCnt = ping;
    spec.numSoundings = 20;
    return qrxtest::splitIntoPartitions(qrxtest::makeMrz(spec), count);
}

std::string withType(std::string dgm, const char* type)
{
    dgm.replace(4, 4, type, 4);
    return dgm;
}

struct ConsumerCase
{
    const char* name;
    std::string bytes;
    int postedId; // 0: dropped
    int filterModel = kModel;
    int filterSerial = kSerial;
    const char* report = nullptr; // the text the drop is reported with (log or debug line)
    std::string posted{};         // the bytes posted, when not all that were received
};

// Collects the Qt debug lines while it lives.
class DebugLines
{
public:
    DebugLines()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text)
            {
                std::lock_guard<std::mutex> lock(s_mutex);
                s_lines->push_back(text.toStdString());
            });
    }
    ~DebugLines()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    std::string all() const
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        std::string text;
        for (const std::string& line : m_lines)
            text += line + "\n";
        return text;
    }

private:
    static inline std::mutex s_mutex;
    static inline std::vector<std::string>* s_lines = nullptr;
    std::vector<std::string> m_lines;
    QtMessageHandler m_previous;
};

void PrintTo(const ConsumerCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<ConsumerCase> kConsumerCases = []
{
    std::vector<ConsumerCase> cases;
    const std::string spo = validSpo();
    const auto size = static_cast<std::uint32_t>(spo.size());
    cases.push_back({"wrong_marker", withType(spo, "$SPO"), 0});
    cases.push_back(
        {"sizes_differ", qrxtest::DatagramBuilder("#SPO", ours()).appendZeros(40).trailingSize(65).build(), 0,
         kModel, kSerial,
         "CSocketInterf::recvCallbackFunc(): ERROR: Failed to verify VX-datagram on socket. Type:#SPO"});
    std::string beyond = spo;
    qrxtest::putU32(beyond, 0, size + 100);
    qrxtest::putU32(beyond, size - 4, size + 100);
    cases.push_back({"size_beyond_received", beyond, 0, kModel, kSerial, "Datagram consistency error: "});
    qrxtest::MrzSpec beyondCount;
    beyondCount.header = ours(1);
    beyondCount.numOfDgms = 3;
    beyondCount.dgmNum = 4;
    cases.push_back({"partition_beyond_count", qrxtest::makeMrz(beyondCount), 0, kModel, kSerial,
                     "Datagram consistency error: "});
    qrxtest::SpoSpec otherModel;
    otherModel.header = ours();
    otherModel.header.echoSounderId = 621;
    cases.push_back({"other_model", qrxtest::makeSpo(otherModel), 0, kModel, kSerial,
                     "Filtered out datagram from sounder "});
    qrxtest::SpoSpec otherSerial;
    otherSerial.header = ours();
    otherSerial.header.systemId = 8;
    cases.push_back({"other_serial", qrxtest::makeSpo(otherSerial), 0});
    cases.push_back({"four_bytes", std::string("\x04\0\0\0", 4), 0});
    cases.push_back({"nine_hashes", "#########", 0});
    cases.push_back({"empty", std::string(), 0});
    cases.push_back({"header_cut_short", spo.substr(0, 12), 0});
    // These pass.
    cases.push_back({"valid_position", spo, VXX_POSITION});
    std::string skm = qrxtest::makeGeneric("#SKM", ours(), 16);
    qrxtest::putU16(skm, 20, 3);
    qrxtest::putU16(skm, 22, 4);
    cases.push_back({"partition_fields_of_other_types_unchecked", skm, VXX_ATTITUDE_VELOCITY});
    cases.push_back({"whole_stave", qrxtest::makeMst(qrxtest::MstSpec{ours(1)}), VXX_STAVE});
    qrxtest::MwcSpec mwc;
    mwc.header = ours(2);
    mwc.numOfDgms = 3;
    mwc.dgmNum = 2;
    cases.push_back({"water_column_partition", qrxtest::makeMwc(mwc), VXX_WATER_COLUMN});
    std::string scope = qrxtest::makeGeneric("#MSC", ours(1), 40);
    qrxtest::putU16(scope, 20, 2);
    cases.push_back({"scope_partition", scope, VXX_SCOPE});
    std::string otherM = qrxtest::makeGeneric("#MXY", ours(), 40);
    qrxtest::putU16(otherM, 20, 2);
    cases.push_back({"other_m_type_passes_whole", otherM, VXX_GENERIC});
    cases.push_back({"m_type_too_short_for_a_count", qrxtest::makeGeneric("#MXY", ours(), 0), VXX_GENERIC});
    // Bytes past the size are carried only as far as they are whole datagrams: the line file
    // stays walkable by its size fields.
    const char* cut = "Datagrams with bytes past their size that are no whole datagrams: 1 cut to their size";
    std::string tail = spo + std::string(8, 'x');
    qrxtest::putU32(tail, tail.size() - 4, size);
    cases.push_back({"longer_than_declared", tail, VXX_POSITION, kModel, kSerial, cut, spo});
    const std::string skm24 = qrxtest::makeGeneric("#SKM", ours(), 0);
    std::string oneByteMore = skm24 + "x" + std::string(4, '\0');
    qrxtest::putU32(oneByteMore, oneByteMore.size() - 4, 24);
    cases.push_back({"one_byte_and_the_size_past_the_size", oneByteMore, VXX_ATTITUDE_VELOCITY, kModel,
                     kSerial, "no whole datagrams: 1 cut to their size, 5 bytes dropped", skm24});
    cases.push_back({"a_whole_datagram_past_the_size", spo + spo, VXX_POSITION});
    qrxtest::SpoSpec anyone;
    anyone.header = ours();
    anyone.header.echoSounderId = 999;
    anyone.header.systemId = 1;
    cases.push_back({"serial_101_passes_every_sounder", qrxtest::makeSpo(anyone), VXX_POSITION, kModel, 101});
    cases.push_back({"filter_off", qrxtest::makeSpo(anyone), VXX_POSITION, 0, 0});
    qrxtest::SpoSpec variant;
    variant.header = ours();
    variant.header.echoSounderId = 612;
    cases.push_back({"variant_filters_on_base_code", qrxtest::makeSpo(variant), 0, 612, kSerial});
    cases.push_back({"variant_passes_base_code", spo, VXX_POSITION, 612, kSerial});
    return cases;
}();

class ConsumerTest : public LinkFixture, public ::testing::WithParamInterface<ConsumerCase>
{
};

// Each case goes through the consumer, followed by a valid datagram that must still arrive.
TEST_P(ConsumerTest, DropsOrPostsThenStillWorks)
{
    const ConsumerCase& c = GetParam();
    LogCapture log("PU_SOCKS");
    DebugLines debug;
    CPUSocketInterf& interf = openUdp(2);
    interf.setSounderFilter(c.filterModel, c.filterSerial);
    const std::string after = validSpo();
    puQueues(2).push(bytesOf(c.bytes));
    puQueues(2).push(bytesOf(after));
    const size_t expected = c.postedId ? 2 : 1;
    ASSERT_TRUE(m_fsm.waitFor(expected));
    m_interf.reset(); // drains the queue to the stop marker
    const std::vector<CountingFsm::Posted> posted = m_fsm.posted();
    ASSERT_EQ(posted.size(), expected);
    if (c.postedId)
    {
        EXPECT_EQ(posted[0].id, c.postedId);
        EXPECT_EQ(posted[0].bytes, c.posted.empty() ? c.bytes : c.posted);
    }
    EXPECT_EQ(posted.back().id, VXX_POSITION);
    EXPECT_EQ(posted.back().bytes, after);
    for (const CountingFsm::Posted& p : posted)
        EXPECT_TRUE(p.atBack);
    if (c.report)
    {
        EXPECT_TRUE(log.count(c.report) == 1 || debug.all().find(c.report) != std::string::npos)
            << log.all() << debug.all();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ConsumerTest, ::testing::ValuesIn(kConsumerCases),
                         [](const ::testing::TestParamInfo<ConsumerCase>& info)
                         { return std::string(info.param.name); });

using SocketInterfTest = LinkFixture;

TEST_F(SocketInterfTest, UdpPartitionsArePostedJoined)
{
    CPUSocketInterf& interf = openUdp(1);
    interf.setSounderFilter(kModel, kSerial);
    const qrxtest::PartitionSet set = mrzSet(3, 1, 3);
    sendUdp(set.partitions);
    ASSERT_TRUE(m_fsm.waitFor(1));
    EXPECT_EQ(m_fsm.posted()[0].id, VXX_RANGE_AND_DEPTH);
    EXPECT_EQ(m_fsm.posted()[0].bytes, set.expectedJoin);
}

TEST_F(SocketInterfTest, UdpIncompleteMrzIsDroppedByTheNextPing)
{
    LogCapture log("PU_SOCKS");
    openUdp(1);
    const qrxtest::PartitionSet first = mrzSet(3, 5, 3);
    const qrxtest::PartitionSet next = mrzSet(3, 6, 2);
    sendUdp({first.partitions[0], first.partitions[1], next.partitions[0], next.partitions[1]});
    ASSERT_TRUE(m_fsm.waitFor(1));
    m_interf.reset();
    ASSERT_EQ(m_fsm.count(), 1u);
    EXPECT_EQ(m_fsm.posted()[0].bytes, next.expectedJoin);
    EXPECT_EQ(log.count("Dropping Incomplete MRZ tgm. Ping 5, swath 0"), 1) << log.all();
}

TEST_F(SocketInterfTest, UdpWaterColumnPartitionsArePostedOneByOne)
{
    openUdp(1);
    qrxtest::MwcSpec spec;
    spec.header = ours(2);
    spec.payloadSize = 3000;
    const qrxtest::PartitionSet set = qrxtest::splitIntoPartitions(qrxtest::makeMwc(spec), 3);
    sendUdp(set.partitions);
    ASSERT_TRUE(m_fsm.waitFor(3));
    const std::vector<CountingFsm::Posted> posted = m_fsm.posted();
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(posted[i].id, VXX_WATER_COLUMN);
        EXPECT_EQ(posted[i].bytes, set.partitions[i]);
    }
}

struct TcpOrderCase
{
    const char* name;
    std::uint8_t version;
    std::vector<int> order;
};

class TcpOrderTest : public LinkFixture, public ::testing::WithParamInterface<TcpOrderCase>
{
};

// Over TCP no collector runs: the engine alone puts partitions in order.
TEST_P(TcpOrderTest, PartitionsJoinInAnyOrder)
{
    const TcpOrderCase& c = GetParam();
    TcpPeer peer;
    CPUSocketInterf& interf = openTcp(3, peer.port());
    interf.setSounderFilter(kModel, kSerial);
    peer.accept();
    const qrxtest::PartitionSet set = mrzSet(c.version, 9, static_cast<int>(c.order.size()));
    for (int k : c.order)
        peer.write(set.partitions[static_cast<size_t>(k - 1)]);
    ASSERT_TRUE(m_fsm.waitFor(1));
    EXPECT_EQ(m_fsm.posted()[0].id, VXX_RANGE_AND_DEPTH);
    EXPECT_EQ(m_fsm.posted()[0].bytes, set.expectedJoin);
}

INSTANTIATE_TEST_SUITE_P(Versions, TcpOrderTest,
                         ::testing::Values(TcpOrderCase{"v0_in_order", 0, {1, 2, 3}},
                                           TcpOrderCase{"v1_out_of_order", 1, {2, 1, 3}},
                                           TcpOrderCase{"v2_in_order", 2, {1, 2, 3}},
                                           TcpOrderCase{"v2_reversed", 2, {3, 2, 1}},
                                           TcpOrderCase{"v3_in_order", 3, {1, 2, 3, 4}},
                                           TcpOrderCase{"v3_out_of_order", 3, {4, 2, 1, 3}}),
                         [](const ::testing::TestParamInfo<TcpOrderCase>& info)
                         { return std::string(info.param.name); });

TEST_F(SocketInterfTest, TcpRecordWithoutMarkerIsDroppedBeforeQueueing)
{
    LogCapture log("PU_SOCKS");
    TcpPeer peer;
    openTcp(3, peer.port());
    peer.accept();
    peer.write(std::string("\x04\0\0\0", 4));
    peer.write(std::string("\x0a\0\0\0$SPO\0\0", 10));
    const std::string spo = validSpo();
    peer.write(spo);
    ASSERT_TRUE(m_fsm.waitFor(1));
    EXPECT_EQ(m_fsm.posted()[0].bytes, spo);
    EXPECT_EQ(log.count("Invalid datagram: # not found"), 2) << log.all();
}

TEST_F(SocketInterfTest, TcpStavePartitionsGoToTheEngine)
{
    TcpPeer peer;
    openTcp(3, peer.port());
    peer.accept();
    qrxtest::MstSpec spec;
    spec.header = ours(1);
    spec.payloadSize = 600;
    const qrxtest::PartitionSet set = qrxtest::splitIntoPartitions(qrxtest::makeMst(spec), 2);
    peer.write(set.partitions[1]);
    peer.write(set.partitions[0]);
    ASSERT_TRUE(m_fsm.waitFor(1));
    EXPECT_EQ(m_fsm.posted()[0].id, VXX_STAVE);
    EXPECT_EQ(m_fsm.posted()[0].bytes, set.expectedJoin);
}

TEST_F(SocketInterfTest, MarkerForAnotherConsumerDoesNotStop)
{
    openUdp(4);
    puQueues(4).pushStopMarker(CPuQueue::newConsumerId());
    puQueues(4).push(bytesOf(validSpo()));
    ASSERT_TRUE(m_fsm.waitFor(1));
}

// A stopped interface consumes its own marker, so the next one on the same queue gets data.
TEST_F(SocketInterfTest, NextInterfaceOnTheQueueReceives)
{
    openUdp(5).stop();
    m_interf.reset();
    openUdp(5);
    const std::string spo = validSpo();
    sendUdp({spo});
    ASSERT_TRUE(m_fsm.waitFor(1));
    EXPECT_EQ(m_fsm.posted()[0].bytes, spo);
}

TEST_F(SocketInterfTest, StopHandlesWhatWasQueuedFirst)
{
    openUdp(1);
    for (int i = 0; i < 200; ++i)
        puQueues(1).push(bytesOf(validSpo()));
    m_interf->stop();
    m_interf.reset();
    EXPECT_EQ(m_fsm.count(), 200u);
}

// A set that completes as its interface stops is posted by that interface before it is gone,
// never by the interface that follows on the same queue.
TEST_F(SocketInterfTest, SetCompletingAtTheStopIsPostedWithinItsRun)
{
    openUdp(2);
    const qrxtest::PartitionSet set = mrzSet(3, 8, 3);
    for (const std::string& p : set.partitions)
        puQueues(2).push(bytesOf(p));
    m_interf.reset();
    ASSERT_EQ(m_fsm.count(), 1u);
    EXPECT_EQ(m_fsm.posted()[0].bytes, set.expectedJoin);

    openUdp(2);
    const std::string spo = validSpo();
    sendUdp({spo});
    ASSERT_TRUE(m_fsm.waitFor(2));
    m_interf.reset();
    ASSERT_EQ(m_fsm.count(), 2u);
    EXPECT_EQ(m_fsm.posted()[1].bytes, spo);
}

// The client's reports reach the link's log: the bad length, and the reconnect that follows.
TEST_F(SocketInterfTest, TcpLossAndReconnectAreLogged)
{
    LogCapture log("PU_SOCKS");
    TcpPeer peer;
    const std::string unit = "127.0.0.1:" + std::to_string(peer.port());
    openTcp(3, peer.port());
    peer.accept();
    ASSERT_TRUE(qrxtest::waitFor([&] { return log.contains("Client: Connected to " + unit); })) << log.all();
    peer.write(std::string("\x03\0\0\0", 4));
    peer.accept(); // the client reconnects within 5 s
    const std::vector<LogCapture::tagEntry> expected = {
        {log4cplus::INFO_LOG_LEVEL, "Client: Connected to " + unit},
        {log4cplus::WARN_LOG_LEVEL,
         "Client: Invalid datagram length 3, stream out of step; closing the connection to " + unit},
        {log4cplus::INFO_LOG_LEVEL, "Reconnecting to server: " + unit},
        {log4cplus::INFO_LOG_LEVEL, "Client: Connected to " + unit},
    };
    ASSERT_TRUE(qrxtest::waitFor([&] { return log.count("Client: Connected to ") == 2; })) << log.all();
    std::vector<LogCapture::tagEntry> client;
    for (const LogCapture::tagEntry& entry : log.entries())
        if (entry.message.find("Client: ") == 0 || entry.message.find("Reconnecting") == 0)
            client.push_back(entry);
    EXPECT_EQ(client, expected) << log.all();
}

TEST_F(SocketInterfTest, UnresolvableTcpAddressThrows)
{
    ua::common::SocketConf conf{ua::common::SocketConf::KIND_TCP, 13130, "no.such.host.invalid"};
    EXPECT_ANY_THROW(CPUSocketInterf(&m_fsm, conf, m_io, CPUSocketInterf::PROTOCOL_TCP, 1, m_engine));
    ua::common::SocketConf bad{ua::common::SocketConf::KIND_UDP, 0, "not an address"};
    EXPECT_ANY_THROW(CPUSocketInterf(&m_fsm, bad, m_io, CPUSocketInterf::PROTOCOL_UDP, 1, m_engine));
}
} // namespace
