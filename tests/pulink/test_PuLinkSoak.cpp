// A long run of the simulated processing unit into one UDP socket interface: nothing may be
// lost and memory must stay flat.
#include "pulink/CPUSocketInterf.h"

#include "MessageDefragDemo/CMessageReceive.h"
#include "fsm/CFsmBase.h"
#include "fsm/CORVSignal.h"
#include "pulink/PuQueues.h"
#include "tools/sounder-sim/CSimProcess.h"

#include <boost/asio/executor_work_guard.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace
{
using namespace std::chrono_literals;

// Counts what reaches the state machine; keeps nothing.
class CountingSink : public CFsmBase
{
public:
    int putInput(CFsmSignal*& signal, bool) override
    {
        if (auto* orv = dynamic_cast<CORVSignal*>(signal))
            m_bytes += static_cast<std::uint64_t>(orv->dataLen());
        ++m_signals;
        delete signal;
        signal = nullptr;
        return 0;
    }
    std::atomic<std::uint64_t> m_signals{0};
    std::atomic<std::uint64_t> m_bytes{0};
};

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key)
    {
        if (key == "VmRSS:")
        {
            status >> value;
            return value;
        }
        status.ignore(256, '\n');
    }
    return 0;
}

TEST(PuLinkSoak, SixtySecondsOfUdpLoseNothingAndMemoryStaysFlat)
{
    auto io = std::make_shared<boost::asio::io_context>();
    auto work = boost::asio::make_work_guard(*io);
    std::thread ioThread([io] { io->run(); });
    CountingSink sink;
    auto engine = std::make_shared<CMessageReceive>(0);
    {
        ua::common::SocketConf conf{ua::common::SocketConf::KIND_UDP, 0, "127.0.0.1"};
        CPUSocketInterf interf(&sink, conf, io, CPUSocketInterf::PROTOCOL_UDP, 1, engine);
        interf.setSounderFilter(611, 40);
        CSimProcess sim({SOUNDER_SIM_PATH, "--port", std::to_string(interf.localPort()), "--rate", "100",
                         "--duration", "60", "--dgm-size", "8972", "--model", "611", "--serial", "40"});
        std::vector<long> rss;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < 62s)
        {
            std::this_thread::sleep_for(5s); // sampling, not synchronisation
            rss.push_back(residentKb());
        }
        ASSERT_EQ(sim.wait(), 0) << sim.output();
        const auto sent = sim.sentFields();
        ASSERT_EQ(sent.at("failed"), 0) << sim.output();
        const auto expected = static_cast<std::uint64_t>(sent.at("signals"));
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (sink.m_signals < expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(sink.m_signals.load(), expected) << sim.output();
        EXPECT_EQ(sink.m_bytes.load(), static_cast<std::uint64_t>(sent.at("signal_bytes")));
        // Flat: after the first 15 s (allocator and sanitizer pools filled) growth stays small.
        ASSERT_GE(rss.size(), 12u);
        const long settled = rss[2];
        const long peak = *std::max_element(rss.begin() + 2, rss.end());
        EXPECT_LT(peak - settled, 64 * 1024) << "RSS grew from " << settled << " kB to " << peak << " kB";
        std::printf("soak: %llu datagrams posted, RSS %ld kB after 15 s, peak %ld kB\n",
                    static_cast<unsigned long long>(sink.m_signals.load()), settled, peak);
    }
    work.reset();
    ioThread.join();
}
} // namespace
