// sounder-sim as the tests and the benchmark use it: what it records is what it sent.
#include "LinkFixture.h"
#include "tools/sounder-sim/CSimProcess.h"
#include "tools/sounder-sim/DgmFingerprint.h"
#include "util/VlallTypes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

namespace
{
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Cuts concatenated datagrams at their sizes and groups them by type, in file order.
std::map<std::string, std::vector<std::string>> byType(const std::string& stream)
{
    std::map<std::string, std::vector<std::string>> types;
    size_t at = 0;
    while (at + 8 <= stream.size())
    {
        const auto size = vlall::readLE<std::uint32_t>(stream.data() + at);
        if (size < 8 || at + size > stream.size())
            break;
        types[stream.substr(at + 4, 4)].push_back(stream.substr(at, size));
        at += size;
    }
    EXPECT_EQ(at, stream.size()) << "the file holds whole datagrams only";
    return types;
}

std::string tempPath(const char* name)
{
    return ::testing::TempDir() + "sim_" + std::to_string(::getpid()) + "_" + name;
}

int connectTo(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    return fd;
}

std::string readToEnd(int fd)
{
    std::string all;
    char buffer[65536];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        all.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return all;
}

TEST(SounderSim, TcpStreamsEqualTheSentRecord)
{
    const std::string sentFile = tempPath("sent.bin");
    CSimProcess sim({SOUNDER_SIM_PATH, "--tcp", "0,0,0", "--rate", "20", "--duration", "1.5", "--dgm-size",
                     "20000", "--record-sent", sentFile});
    std::vector<unsigned short> ports;
    while (ports.size() < 3)
    {
        const std::string line = sim.readLine();
        ASSERT_FALSE(line.empty()) << sim.output();
        if (line.rfind("LISTENING ", 0) == 0)
            ports.push_back(static_cast<unsigned short>(std::stoi(line.substr(10))));
    }
    std::vector<int> fds;
    for (unsigned short port : ports)
        fds.push_back(connectTo(port));
    std::vector<std::string> streams;
    std::vector<std::thread> readers;
    streams.resize(3);
    for (size_t i = 0; i < 3; ++i)
        readers.emplace_back([&, i] { streams[i] = readToEnd(fds[i]); });
    ASSERT_EQ(sim.wait(), 0) << sim.output();
    for (std::thread& reader : readers)
        reader.join();

    // The three ports carry range and depth, water column, and the rest.
    const auto mrz = byType(streams[0]);
    const auto mwc = byType(streams[1]);
    const auto rest = byType(streams[2]);
    EXPECT_EQ(mrz.size(), 1u);
    EXPECT_EQ(mrz.count("#MRZ"), 1u);
    EXPECT_EQ(mwc.size(), 1u);
    EXPECT_EQ(mwc.count("#MWC"), 1u);
    for (const char* type : {"#SKM", "#SPO", "#IIP", "#IOP", "#SVP"})
        EXPECT_EQ(rest.count(type), 1u) << type;
    auto sent = byType(readFile(sentFile));
    for (const auto* stream : {&mrz, &mwc, &rest})
        for (const auto& [type, dgms] : *stream)
            EXPECT_EQ(dgms, sent[type]) << type;
    const auto fields = sim.sentFields();
    EXPECT_EQ(fields.at("wire_bytes"),
              static_cast<double>(streams[0].size() + streams[1].size() + streams[2].size()));
    ::unlink(sentFile.c_str());
}

struct tagSending
{
    const char* threads;
    bool segment; // runs of equal-sized datagrams cut by the kernel
};

class SounderSimLinkTest : public LinkFixture, public ::testing::WithParamInterface<tagSending>
{
};

// The record holds what the socket interface posts: "#MRZ" joined, "#MWC" partitions as sent;
// with several sending threads each type still arrives in its order, and segmented sends arrive
// as the same datagrams. The fingerprint file holds one fingerprint of each, in the record's order.
TEST_P(SounderSimLinkTest, UdpRecordEqualsWhatTheLinkPosts)
{
    const std::string recordFile = tempPath("record.bin");
    const std::string fingerprintFile = tempPath("fingerprints.bin");
    CPUSocketInterf& interf = openUdp(1);
    interf.setSounderFilter(611, 40);
    std::vector<std::string> args = {SOUNDER_SIM_PATH,
                                     "--port",
                                     std::to_string(interf.localPort()),
                                     "--rate",
                                     "20",
                                     "--duration",
                                     "1.5",
                                     "--dgm-size",
                                     "8972",
                                     "--threads",
                                     GetParam().threads,
                                     "--record",
                                     recordFile,
                                     "--fingerprints",
                                     fingerprintFile};
    if (GetParam().segment)
        args.push_back("--segment");
    CSimProcess sim(args);
    ASSERT_EQ(sim.wait(), 0) << sim.output();
    const auto signals = static_cast<size_t>(sim.sentFields().at("signals"));
    ASSERT_TRUE(m_fsm.waitFor(signals)) << m_fsm.count() << " of " << signals;
    m_interf.reset();
    std::map<std::string, std::vector<std::string>> posted;
    for (const CountingFsm::Posted& p : m_fsm.posted())
        posted[p.bytes.substr(4, 4)].push_back(p.bytes);
    const std::string record = readFile(recordFile);
    const auto recorded = byType(record);
    EXPECT_EQ(posted, recorded);
    EXPECT_GT(recorded.at("#MWC").size(), recorded.at("#MRZ").size()) << "water column goes in partitions";

    std::string expected;
    for (std::size_t at = 0; at + 8 <= record.size(); at += vlall::readLE<std::uint32_t>(record.data() + at))
    {
        const tagDgmFingerprint fingerprint =
            fingerprintOf(record.data() + at, vlall::readLE<std::uint32_t>(record.data() + at));
        expected.append(reinterpret_cast<const char*>(&fingerprint), sizeof fingerprint);
    }
    EXPECT_EQ(readFile(fingerprintFile), expected);
    ::unlink(recordFile.c_str());
    ::unlink(fingerprintFile.c_str());
}

INSTANTIATE_TEST_SUITE_P(Threads, SounderSimLinkTest,
                         ::testing::Values(tagSending{"1", false}, tagSending{"3", false}, tagSending{"1", true},
                                           tagSending{"3", true}),
                         [](const ::testing::TestParamInfo<tagSending>& info) {
                             return std::string("threads_") + info.param.threads +
                                    (info.param.segment ? "_segmented" : "");
                         });

// Multicast stays on this machine: sent out of 127.0.0.1 with TTL 0, received by sockets that
// joined the group on 127.0.0.1 only.
TEST(SounderSim, MulticastOnLoopbackToThreePorts)
{
    const char* group = "239.255.77.7";
    std::vector<int> fds;
    unsigned short base = 0;
    for (int attempt = 0; attempt < 20 && fds.size() < 3; ++attempt)
    {
        for (int fd : fds)
            ::close(fd);
        fds.clear();
        for (int i = 0; i < 3; ++i)
        {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const int all = 0;
            ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &all, sizeof all);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_addr.s_addr = htonl(INADDR_ANY);
            at.sin_port = htons(static_cast<unsigned short>(base ? base + i : 0));
            if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
            {
                ::close(fd);
                base = 0;
                break;
            }
            socklen_t len = sizeof at;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
            if (i == 0)
                base = ntohs(at.sin_port);
            ip_mreq join{};
            ::inet_pton(AF_INET, group, &join.imr_multiaddr);
            ::inet_pton(AF_INET, "127.0.0.1", &join.imr_interface);
            ASSERT_EQ(::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join), 0);
            const int buffer = 8 * 1024 * 1024;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
            const timeval timeout{2, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            fds.push_back(fd);
        }
        if (base > 65000)
            fds.clear();
    }
    ASSERT_EQ(fds.size(), 3u) << "no three consecutive free ports";
    std::vector<std::map<std::string, int>> counts(3);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < 3; ++i)
        readers.emplace_back(
            [&, i]
            {
                char buffer[65536];
                ssize_t n;
                while ((n = ::recv(fds[i], buffer, sizeof buffer, 0)) > 0)
                    if (n >= 8)
                        ++counts[i][std::string(buffer + 4, 4)];
            });
    CSimProcess sim({SOUNDER_SIM_PATH, "--udp", group, "--port", std::to_string(base), "--sockets", "3",
                     "--rate", "10", "--duration", "1", "--dgm-size", "8972"});
    ASSERT_EQ(sim.wait(), 0) << sim.output();
    for (std::thread& reader : readers)
        reader.join(); // each ends 2 s after the stream
    for (int fd : fds)
        ::close(fd);
    int total = 0;
    for (const auto& port : counts)
        for (const auto& [type, n] : port)
            total += n;
    EXPECT_EQ(total, static_cast<int>(sim.sentFields().at("wire_datagrams")));
    EXPECT_GT(counts[0]["#MRZ"], 0);
    EXPECT_EQ(counts[0].size(), 1u);
    EXPECT_GT(counts[1]["#MWC"], 0);
    EXPECT_EQ(counts[1].size(), 1u);
    EXPECT_GT(counts[2]["#SKM"], 0);
}

TEST(SounderSim, BadCommandLineIsRefused)
{
    CSimProcess sim({SOUNDER_SIM_PATH, "--port", "70000"});
    EXPECT_EQ(sim.wait(), 1);
    CSimProcess noPort({SOUNDER_SIM_PATH, "--rate", "5"});
    EXPECT_EQ(noPort.wait(), 1);
    CSimProcess tcpThreads({SOUNDER_SIM_PATH, "--tcp", "0", "--threads", "2"});
    EXPECT_EQ(tcpThreads.wait(), 1);
    CSimProcess tcpSegment({SOUNDER_SIM_PATH, "--tcp", "0", "--segment"});
    EXPECT_EQ(tcpSegment.wait(), 1);
}
} // namespace
