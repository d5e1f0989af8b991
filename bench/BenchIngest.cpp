// Ingest benchmark: sounder-sim feeds the processing-unit socket interface over loopback UDP and
// TCP; datagrams go through the checks and reassembly into a counting sink. A plain receiver
// (recvmmsg into a counter, or a plain TCP read) takes the same stream for comparison.
#include "CBenchSink.h"
#include "CLogTap.h"
#include "CPlainTcpReader.h"
#include "CPlainUdpReceiver.h"
#include "CProcessMeter.h"

#include "MessageDefragDemo/CMessageReceive.h"
#include "pulink/CPUSocketInterf.h"
#include "tools/sounder-sim/CSimProcess.h"

#include <boost/asio/executor_work_guard.hpp>
#include <log4cplus/consoleappender.h>
#include <log4cplus/initializer.h>

#include <QString>
#include <QtGlobal>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kModel = 611;
constexpr int kSerial = 40;

struct tagSettings
{
    double durationSec = 5;
    std::vector<int> sizes{65000, 8972, 1400};
    std::vector<double> rates{125, 250, 500, 1000, 2000, 0}; // 0: as fast as the simulator can
    bool udp = true;
    bool tcp = true;
};

struct tagResult
{
    std::uint64_t expected = 0; // what the receiver should count
    std::uint64_t received = 0;
    std::uint64_t bytes = 0;
    double sentMBps = 0; // the simulator's achieved rate
    double seconds = 0;  // from the start of the stream to the last datagram counted
    double cpu = 0;
    double peakMB = 0;
    std::uint64_t lost() const { return expected > received ? expected - received : 0; }
};

std::string rateText(double rate)
{
    return rate > 0 ? std::to_string(static_cast<int>(rate)) : "max";
}

std::vector<std::string> simArgs(int size, double rate, double duration)
{
    std::ostringstream seconds;
    seconds << duration;
    return {SOUNDER_SIM_PATH,       "--rate",     rateText(rate),         "--duration",
            seconds.str(),          "--dgm-size", std::to_string(size),   "--model",
            std::to_string(kModel), "--serial",   std::to_string(kSerial)};
}

// Waits until `count` reaches `expected` or stops moving for 500 ms; returns when it last moved.
Clock::time_point drain(const std::function<std::uint64_t()>& count, std::uint64_t expected)
{
    std::uint64_t last = count();
    Clock::time_point moved = Clock::now();
    while (last < expected && Clock::now() - moved < 500ms)
    {
        std::this_thread::sleep_for(5ms);
        const std::uint64_t now = count();
        if (now != last)
        {
            last = now;
            moved = Clock::now();
        }
    }
    return moved;
}

// An I/O context on its own thread for one run.
struct tagIoThread
{
    std::shared_ptr<boost::asio::io_context> io = std::make_shared<boost::asio::io_context>();
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work =
        boost::asio::make_work_guard(*io);
    std::thread thread{[io = io] { io->run(); }};
    ~tagIoThread()
    {
        work.reset();
        io->stop();
        thread.join();
    }
};

// Once the simulator has ended: drains the receiver and fills the result. The socket interface
// counts signals, the plain receivers count wire datagrams.
tagResult measure(CSimProcess& sim, Clock::time_point start, const CProcessMeter& meter, bool countSignals,
                  const std::function<std::uint64_t()>& received, const std::function<std::uint64_t()>& bytes)
{
    sim.wait();
    const auto sent = sim.sentFields();
    const char* expected = countSignals ? "signals" : "wire_datagrams";
    tagResult r;
    r.expected = static_cast<std::uint64_t>(sent.count(expected) ? sent.at(expected) : 0);
    const Clock::time_point last = drain(received, r.expected);
    r.received = received();
    r.bytes = bytes();
    r.sentMBps = sent.count("seconds") && sent.at("seconds") > 0
                     ? sent.at("wire_bytes") / sent.at("seconds") / 1e6
                     : 0;
    r.seconds = std::chrono::duration<double>(last - start).count();
    r.cpu = meter.cpuSeconds();
    r.peakMB = CProcessMeter::peakResidentMB();
    return r;
}

tagResult measureSink(CSimProcess& sim, Clock::time_point start, const CProcessMeter& meter,
                      const CBenchSink& sink)
{
    return measure(sim, start, meter, true, [&] { return sink.signals(); }, [&] { return sink.bytes(); });
}

tagResult runUdpQrx(int size, double rate, double duration, int& granted)
{
    tagIoThread io;
    CBenchSink sink;
    auto engine = std::make_shared<CMessageReceive>(0);
    CProcessMeter meter;
    ua::common::SocketConf conf{ua::common::SocketConf::KIND_UDP, 0, "127.0.0.1"};
    CPUSocketInterf interf(&sink, conf, io.io, CPUSocketInterf::PROTOCOL_UDP, 1, engine);
    interf.setSounderFilter(kModel, kSerial);
    granted = interf.grantedBuffer();
    meter.start();
    std::vector<std::string> args = simArgs(size, rate, duration);
    args.insert(args.end(), {"--port", std::to_string(interf.localPort())});
    const Clock::time_point start = Clock::now();
    CSimProcess sim(args);
    return measureSink(sim, start, meter, sink);
}

tagResult runUdpPlain(int size, double rate, double duration, int& granted)
{
    CPlainUdpReceiver receiver;
    granted = receiver.grantedBuffer();
    CProcessMeter meter;
    meter.start();
    std::vector<std::string> args = simArgs(size, rate, duration);
    args.insert(args.end(), {"--port", std::to_string(receiver.port())});
    const Clock::time_point start = Clock::now();
    CSimProcess sim(args);
    return measure(sim, start, meter, false, [&] { return receiver.datagrams(); },
                   [&] { return receiver.bytes(); });
}

unsigned short listeningPort(CSimProcess& sim)
{
    for (std::string line = sim.readLine(); !line.empty(); line = sim.readLine())
        if (line.rfind("LISTENING ", 0) == 0)
            return static_cast<unsigned short>(std::stoi(line.substr(10)));
    throw std::runtime_error("sounder-sim did not listen: " + sim.output());
}

// sounder-sim as the TCP server, waiting for the receiver to connect.
std::vector<std::string> tcpSimArgs(int size, double duration)
{
    std::vector<std::string> args = simArgs(size, 0, duration);
    args.insert(args.end(), {"--tcp", "0", "--accept-timeout", "20"});
    return args;
}

tagResult runTcpQrx(int size, double duration)
{
    tagIoThread io;
    CBenchSink sink;
    auto engine = std::make_shared<CMessageReceive>(0);
    CProcessMeter meter;
    CSimProcess sim(tcpSimArgs(size, duration));
    const unsigned short port = listeningPort(sim);
    meter.start();
    const Clock::time_point start = Clock::now();
    ua::common::SocketConf conf{ua::common::SocketConf::KIND_TCP, port, "127.0.0.1"};
    CPUSocketInterf interf(&sink, conf, io.io, CPUSocketInterf::PROTOCOL_TCP, 2, engine);
    interf.setSounderFilter(kModel, kSerial);
    return measureSink(sim, start, meter, sink);
}

tagResult runTcpPlain(int size, double duration)
{
    CProcessMeter meter;
    CSimProcess sim(tcpSimArgs(size, duration));
    const unsigned short port = listeningPort(sim);
    meter.start();
    const Clock::time_point start = Clock::now();
    CPlainTcpReader reader(port);
    return measure(sim, start, meter, false, [&] { return reader.records(); }, [&] { return reader.bytes(); });
}

void printHeader()
{
    std::printf("%-10s %6s %6s | %9s %10s %10s %9s | %10s %8s | %6s %8s\n", "receiver", "size", "rate",
                "sent MB/s", "expected", "received", "lost", "dgm/s", "MB/s", "CPU s", "peak MB");
}

void printRow(const char* receiver, int size, double rate, const tagResult& r)
{
    const double seconds = r.seconds > 0 ? r.seconds : 1;
    std::printf("%-10s %6d %6s | %9.1f %10llu %10llu %9llu | %10.0f %8.1f | %6.2f %8.1f\n", receiver, size,
                rateText(rate).c_str(), r.sentMBps, static_cast<unsigned long long>(r.expected),
                static_cast<unsigned long long>(r.received), static_cast<unsigned long long>(r.lost()),
                static_cast<double>(r.received) / seconds, static_cast<double>(r.bytes) / seconds / 1e6,
                r.cpu, r.peakMB);
    std::fflush(stdout);
}

// The highest rate the simulator achieved with nothing lost.
double losslessRate(const std::vector<std::pair<double, tagResult>>& ladder)
{
    double best = 0;
    for (const auto& step : ladder)
        if (step.second.lost() == 0 && step.second.expected > 0)
            best = std::max(best, step.second.sentMBps);
    return best;
}

void benchUdp(const tagSettings& s)
{
    std::printf("\n== UDP over loopback, %.0f s per step ==\n", s.durationSec);
    printHeader();
    int granted = 0;
    int grantedQrx = 0;
    std::vector<std::string> summary;
    for (int size : s.sizes)
    {
        std::vector<std::pair<double, tagResult>> qrx;
        std::vector<std::pair<double, tagResult>> plain;
        for (double rate : s.rates)
        {
            qrx.emplace_back(rate, runUdpQrx(size, rate, s.durationSec, grantedQrx));
            printRow("qrx", size, rate, qrx.back().second);
            plain.emplace_back(rate, runUdpPlain(size, rate, s.durationSec, granted));
            printRow("plain", size, rate, plain.back().second);
        }
        const double q = losslessRate(qrx);
        const double p = losslessRate(plain);
        char line[200];
        std::snprintf(line, sizeof line, "size %5d: lossless qrx %7.1f MB/s, plain %7.1f MB/s, ratio %.2f",
                      size, q, p, p > 0 ? q / p : 0.0);
        summary.push_back(line);
    }
    std::printf("\nReceive buffer granted by the kernel: %d bytes to the socket interface, %d to the plain "
                "receiver (32 MiB asked)\n",
                grantedQrx, granted);
    for (const std::string& line : summary)
        std::printf("%s\n", line.c_str());
}

void benchTcp(const tagSettings& s)
{
    std::printf("\n== TCP over loopback, as fast as the receiver reads, %.0f s per step ==\n", s.durationSec);
    printHeader();
    for (int size : s.sizes)
    {
        printRow("qrx", size, 0, runTcpQrx(size, s.durationSec));
        printRow("plain", size, 0, runTcpPlain(size, s.durationSec));
    }
}

std::vector<double> numbers(const char* text)
{
    std::vector<double> list;
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ','))
        list.push_back(item == "max" ? 0 : std::stod(item));
    return list;
}

tagSettings parse(int argc, char** argv)
{
    tagSettings s;
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--duration")
            s.durationSec = std::stod(value), ++i;
        else if (option == "--sizes")
        {
            s.sizes.clear();
            for (double size : numbers(value))
                s.sizes.push_back(static_cast<int>(size));
            ++i;
        }
        else if (option == "--rates")
            s.rates = numbers(value), ++i;
        else if (option == "--udp-only")
            s.tcp = false;
        else if (option == "--tcp-only")
            s.udp = false;
        else
            throw std::invalid_argument("usage: qrx-bench-ingest [--duration S] [--sizes 65000,8972,1400] "
                                        "[--rates 125,250,...,max] [--udp-only|--tcp-only]");
    }
    return s;
}

// Without CAP_NET_ADMIN the kernel grants at most twice net.core.rmem_max, as it does an
// unprivileged QRX; a benchmark run as root would otherwise measure forced 32 MiB buffers.
void dropNetAdmin()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    data[CAP_NET_ADMIN / 32].effective &= ~(1u << (CAP_NET_ADMIN % 32));
    data[CAP_NET_ADMIN / 32].permitted &= ~(1u << (CAP_NET_ADMIN % 32));
    ::syscall(SYS_capset, &header, data);
}

void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}
} // namespace

int main(int argc, char** argv)
{
    try
    {
        const tagSettings settings = parse(argc, argv);
        dropNetAdmin();
        log4cplus::Initializer initializer;
        log4cplus::Logger::getRoot().setLogLevel(log4cplus::WARN_LOG_LEVEL);
        log4cplus::Logger::getRoot().addAppender(
            log4cplus::SharedAppenderPtr(new log4cplus::ConsoleAppender(true)));
        // The link's own texts stay off the console; the tap counts its warnings.
        auto* tap = new CLogTap();
        log4cplus::Logger link = log4cplus::Logger::getInstance("PU_SOCKS");
        link.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
        link.setAdditivity(false);
        link.addAppender(log4cplus::SharedAppenderPtr(tap));
        log4cplus::Logger::getInstance("MESSASSEMBLY").setLogLevel(log4cplus::ERROR_LOG_LEVEL);
        qInstallMessageHandler(quietMessages);
        if (settings.udp)
            benchUdp(settings);
        if (settings.tcp)
            benchTcp(settings);
        std::printf("\nlink warnings: %llu\n", static_cast<unsigned long long>(tap->warnings()));
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "qrx-bench-ingest: %s\n", e.what());
        return 1;
    }
}
