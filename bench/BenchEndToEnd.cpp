// qrx-bench-e2e: live data end to end into line files. sounder-sim streams into the qrx program
// over loopback UDP and TCP; qrx logs a line; the line file is compared with the stream datagram
// by datagram (through the stand-in's fingerprints, so that the disk carries only what qrx
// writes). Every datagram sent must be in the line file or, when it came before the line's file
// began, counted in qrx's log. For each datagram size it finds the highest rate with no datagram
// lost or changed, with qrx's CPU and peak memory there; beside it, in the same run, the benchmark's
// plain receiver, once only counting and once writing each datagram in its receiving thread.
// Last, a soak: memory over a long run. The data distributor runs as in the suite (after the
// database read), with listeners on the main application's and the numerical display's ports.
#include "bench/CPlainReceiver.h"
#include "bench/CQrxProcess.h"
#include "bench/CStreamCheck.h"
#include "bench/DatagramFile.h"
#include "bench/SenderCeiling.h"
#include "tools/sounder-sim/CSimProcess.h"
#include "util/Utils.h"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

const int MODEL = 2043;
// The sounder's serial: its local ports follow from it, so runs beside other users of the ports can
// pick another (--serial).
int g_serial = 33;
std::vector<double> g_rates = {25, 50, 100, 150, 200, 300, 400, 500, 650, 800, 1000, 1250, 1500, 2000}; // MB/s

struct tagSettings
{
    double duration = 2;
    double soak = 60;
    std::vector<int> sizes = {1400, 8972, 65000};
    bool udp = true;
    bool tcp = true;
    int simThreads = 3; // sending threads of the stand-in over UDP
    std::string folder = "/tmp";
};

// The distributor's peers: the main application (socket 5) and the numerical display's binary port.
struct tagDistributionListeners
{
    CPlainReceiver mainApp{CPlainReceiver::ETransport::UDP, sounderPort(MODEL, g_serial, 5), ""};
    CPlainReceiver display{CPlainReceiver::ETransport::UDP, 4810, ""};
};

struct tagTrial
{
    bool lossless = false;
    std::uint64_t mainAppDatagrams = 0; // what the distributor sent the main application meanwhile
    std::uint64_t displayRecords = 0;
    double sentMBps = 0;   // what the stand-in achieved
    double cpuPercent = 0; // of one core, over the stream
    double cpuUsPerDgm = 0; // qrx CPU time per datagram on the wire
    double peakMB = 0;
    std::string report;
};

// A free UDP port below the ephemeral range, where no other program's probe-and-release ports
// land: stray datagrams of those would count as received.
int quietUdpPort()
{
    for (int port = 21000 + ::getpid() % 2000; port < 32000; port += 7)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<unsigned short>(port));
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
        ::close(fd);
        if (free)
            return port;
    }
    throw std::runtime_error("no free UDP port");
}

std::vector<std::string> simArgs(double rate, double duration, int size)
{
    return {SOUNDER_SIM_PATH,   "--model", std::to_string(MODEL), "--serial", std::to_string(g_serial),
            "--rate",           rate > 0 ? std::to_string(rate) : "max", "--duration", std::to_string(duration),
            "--dgm-size",       std::to_string(size)};
}

// The stand-in streaming UDP with `threads` sending threads, its runs of equal-sized datagrams
// cut by the kernel (unless --no-segment) so that its own cost stays below qrx's.
bool g_segment = true;
std::vector<std::string> udpSenderArgs(double rate, double duration, int size, int threads)
{
    std::vector<std::string> args = simArgs(rate, duration, size);
    args.insert(args.end(), {"--threads", std::to_string(threads)});
    if (g_segment)
        args.push_back("--segment");
    return args;
}

std::vector<std::string> udpSimArgs(double rate, double duration, int size, int port, int threads)
{
    std::vector<std::string> args = udpSenderArgs(rate, duration, size, threads);
    args.insert(args.end(), {"--port", std::to_string(port)});
    return args;
}

double sentMBps(const std::map<std::string, double>& sent)
{
    return sent.count("seconds") && sent.at("seconds") > 0 ? sent.at("wire_bytes") / sent.at("seconds") / 1e6 : 0;
}

// One line of qrx: prepared, streamed into, drained, closed and compared. `rate` 0: as fast as
// the stand-in (and TCP) can.
tagTrial qrxTrial(CQrxProcess& qrx, const tagDistributionListeners& peers, int& line, bool tcp, double rate,
                  double duration, int size, int udpPort, const std::string& folder, int simThreads = 1)
{
    const std::uint64_t mainBefore = peers.mainApp.datagrams();
    const std::uint64_t displayBefore = peers.display.datagrams();
    ++line;
    const std::string fingerprints = folder + "/qrx-bench-fingerprints.bin";
    const std::string logBefore = qrx.log();
    qrx.prepareLine(line);
    qrx.resetPeak();
    const double cpuBefore = qrx.cpuSeconds();
    std::vector<std::string> args =
        tcp ? simArgs(rate, duration, size) : udpSimArgs(rate, duration, size, udpPort, simThreads);
    if (tcp)
        args.insert(args.end(), {"--tcp", "13130,13131,13132", "--accept-timeout", "30"});
    args.insert(args.end(), {"--fingerprints", fingerprints});
    CSimProcess sim(args);
    if (sim.wait() != 0)
        throw std::runtime_error("sounder-sim failed: " + sim.output());
    const auto sent = sim.sentFields();
    qrx.waitIdle();
    tagTrial trial;
    trial.sentMBps = sentMBps(sent);
    trial.cpuPercent = 100.0 * (qrx.cpuSeconds() - cpuBefore) / sent.at("seconds");
    trial.cpuUsPerDgm = 1e6 * (qrx.cpuSeconds() - cpuBefore) / std::max(1.0, sent.at("wire_datagrams"));
    trial.peakMB = qrx.peakMB();
    trial.mainAppDatagrams = peers.mainApp.datagrams() - mainBefore;
    trial.displayRecords = peers.display.datagrams() - displayBefore;
    qrx.stopPinging();
    // The three sockets (or sending threads) race at the line's start: what comes before the
    // line's parameter datagrams is routed, not logged, and counted in qrx's log.
    const std::string logAfter = qrx.log();
    const std::uint64_t unlogged =
        CQrxProcess::unloggedInAll(logAfter) - CQrxProcess::unloggedInAll(logBefore);
    const std::uint64_t dropped = CQrxProcess::queueDrops(logAfter) - CQrxProcess::queueDrops(logBefore);
    const CStreamCheck::tagResult check = CStreamCheck::check(fingerprints, qrx.lineFile(line));
    trial.lossless = check.whole && check.head == unlogged && dropped == 0 && sent.at("failed") == 0;
    trial.report = check.report + std::to_string(unlogged) + " before the line counted in the log";
    if (dropped > 0)
        trial.report += "; " + std::to_string(dropped) + " dropped at the queue bound";
    std::filesystem::remove(fingerprints);
    std::filesystem::remove(qrx.lineFile(line));
    return trial;
}

// The plain receiver over UDP: lossless when it got every datagram the stand-in sent.
tagTrial plainUdpTrial(bool write, double rate, double duration, int size, const std::string& folder,
                       int simThreads)
{
    const std::string out = write ? folder + "/qrx-bench-plain.bin" : std::string();
    CPlainReceiver receiver(CPlainReceiver::ETransport::UDP, quietUdpPort(), out);
    const std::vector<std::string> args = udpSimArgs(rate, duration, size, receiver.port(), simThreads);
    CSimProcess sim(args);
    if (sim.wait() != 0)
        throw std::runtime_error("sounder-sim failed: " + sim.output());
    const auto sent = sim.sentFields();
    std::uint64_t last = 0;
    do
    {
        last = receiver.datagrams();
        std::this_thread::sleep_for(200ms);
    } while (receiver.datagrams() != last);
    receiver.stop();
    tagTrial trial;
    trial.sentMBps = sentMBps(sent);
    trial.lossless = receiver.datagrams() == static_cast<std::uint64_t>(sent.at("wire_datagrams")) &&
                     receiver.bytes() == static_cast<std::uint64_t>(sent.at("wire_bytes"));
    if (!trial.lossless)
        trial.report = std::to_string(receiver.datagrams()) + " of " +
                       std::to_string(static_cast<std::uint64_t>(sent.at("wire_datagrams"))) + " datagrams, " +
                       std::to_string(receiver.bytes()) + " of " +
                       std::to_string(static_cast<std::uint64_t>(sent.at("wire_bytes"))) + " bytes, failed " +
                       std::to_string(static_cast<std::uint64_t>(sent.at("failed")));
    if (write)
        std::filesystem::remove(out);
    return trial;
}

// The plain receiver over TCP, one connection, as fast as it goes.
tagTrial plainTcpTrial(bool write, double duration, int size, const std::string& folder)
{
    const std::string out = write ? folder + "/qrx-bench-plain.bin" : std::string();
    std::vector<std::string> args = simArgs(0, duration, size);
    args.insert(args.end(), {"--tcp", "0", "--accept-timeout", "30"});
    CSimProcess sim(args);
    const std::string listening = sim.readLine();
    if (listening.rfind("LISTENING ", 0) != 0)
        throw std::runtime_error("sounder-sim did not listen: " + listening);
    CPlainReceiver receiver(CPlainReceiver::ETransport::TCP, std::stoi(listening.substr(10)), out);
    if (sim.wait() != 0)
        throw std::runtime_error("sounder-sim failed: " + sim.output());
    for (int i = 0; i < 600 && !receiver.ended(); ++i)
        std::this_thread::sleep_for(100ms); // the rest of the stream still in the socket
    receiver.stop();
    const auto sent = sim.sentFields();
    tagTrial trial;
    trial.sentMBps = sentMBps(sent);
    trial.lossless = receiver.bytes() == static_cast<std::uint64_t>(sent.at("wire_bytes"));
    if (write)
        std::filesystem::remove(out);
    return trial;
}

void print(const char* what, int size, double rate, const tagTrial& t)
{
    std::printf("  %-22s %6d B  %7.0f MB/s asked  %7.1f MB/s sent  %s", what, size, rate, t.sentMBps,
                t.lossless ? "lossless" : "LOSS    ");
    if (t.cpuPercent > 0)
        std::printf("  qrx CPU %5.0f%% %5.2f us/dgm  peak %6.0f MB  to main app %6llu, display %3llu",
                    t.cpuPercent, t.cpuUsPerDgm, t.peakMB, static_cast<unsigned long long>(t.mainAppDatagrams),
                    static_cast<unsigned long long>(t.displayRecords));
    if (!t.report.empty())
        std::printf("  [%s]", t.report.c_str());
    std::printf("\n");
    std::fflush(stdout);
}

// Up the rate ladder until the first loss; the lossless trial whose stand-in sent the most (a
// sender that cannot go faster sends less than asked).
template <class Trial> tagTrial highestLossless(const char* what, int size, Trial trial)
{
    tagTrial best;
    for (double rate : g_rates)
    {
        const tagTrial t = trial(rate);
        print(what, size, rate, t);
        if (!t.lossless)
            break;
        if (t.sentMBps > best.sentMBps)
            best = t;
    }
    return best;
}

// Memory over a long run at 80 % of the lossless rate of the first size: resident memory sampled
// each second. Without a record (the line file alone is rate x time bytes on a shared disk); the
// line's datagrams are counted against what the link was sent. The rate is lowered when the disk
// could not hold the line twice over.
void soak(CQrxProcess& qrx, int& line, const tagSettings& s, int port, double rate)
{
    const int size = s.sizes.front();
    const double freeMB = static_cast<double>(std::filesystem::space(s.folder).available) / 1e6;
    const double diskRate = freeMB / (2 * s.soak);
    if (rate > diskRate)
    {
        std::printf("Soak: %.0f MB/s would not fit twice on the disk (%.0f MB free); lowered to %.0f MB/s\n", rate,
                    freeMB, diskRate);
        rate = diskRate;
    }
    std::printf("Soak: UDP %d B at %.0f MB/s for %.0f s, qrx resident memory:\n", size, rate, s.soak);
    ++line;
    const std::string logBefore = qrx.log();
    qrx.prepareLine(line);
    CSimProcess sim(udpSimArgs(rate, s.soak, size, port, s.simThreads));
    std::vector<double> rss;
    std::thread sampler([&] {
        for (int i = 0; i <= static_cast<int>(s.soak); ++i)
        {
            rss.push_back(qrx.residentMB());
            std::this_thread::sleep_for(1s);
        }
    });
    const int rc = sim.wait();
    sampler.join();
    qrx.waitIdle();
    qrx.stopPinging();
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    readDatagrams(qrx.lineFile(line), [&](const char*, std::size_t len) { ++count, bytes += len; });
    const auto sent = sim.sentFields();
    const std::uint64_t unlogged =
        CQrxProcess::unloggedInAll(qrx.log()) - CQrxProcess::unloggedInAll(logBefore);
    std::printf(
        "  RSS at 5 s %.0f MB, at %.0f s %.0f MB, at the end %.0f MB (least %.0f, most %.0f after 5 s); "
        "sender rc %d, %.1f MB/s; line holds %llu of %.0f datagrams (%llu before the line counted in the "
        "log), %llu of %.0f bytes\n",
        rss.size() > 5 ? rss[5] : 0.0, s.soak / 2, rss[rss.size() / 2], rss.back(),
        *std::min_element(rss.begin() + std::min<std::size_t>(5, rss.size() - 1), rss.end()),
        *std::max_element(rss.begin() + std::min<std::size_t>(5, rss.size() - 1), rss.end()), rc,
        sentMBps(sent), static_cast<unsigned long long>(count), sent.at("signals"),
        static_cast<unsigned long long>(unlogged), static_cast<unsigned long long>(bytes),
        sent.at("signal_bytes"));
    std::filesystem::remove(qrx.lineFile(line));
}

void udpBench(const tagSettings& s)
{
    std::printf("UDP (one socket on 127.0.0.1, the stand-in sending with %d threads), %.0f s per trial:\n",
                s.simThreads, s.duration);
    const int port = quietUdpPort();
    CQrxProcess::tagOptions options;
    options.qrxBinary = QRX_PATH;
    options.udpPort = port;
    options.model = MODEL;
    options.serial = g_serial;
    const tagDistributionListeners peers;
    CQrxProcess qrx(options);
    qrx.start();
    int line = 0;
    std::vector<std::string> summary;
    double soakRate = 100;
    for (int size : s.sizes)
    {
        const auto qrxBest = highestLossless("qrx into line file", size, [&](double rate) {
            return qrxTrial(qrx, peers, line, false, rate, s.duration, size, port, s.folder, s.simThreads);
        });
        const auto countBest = highestLossless("plain, counting", size, [&](double rate) {
            return plainUdpTrial(false, rate, s.duration, size, s.folder, s.simThreads);
        });
        const auto writeBest = highestLossless("plain, writing", size, [&](double rate) {
            return plainUdpTrial(true, rate, s.duration, size, s.folder, s.simThreads);
        });
        const double ceiling = senderCeilingMBps(udpSenderArgs(0, s.duration, size, s.simThreads), s.folder);
        std::printf(
            "  sender alone                %6d B  %7.1f MB/s (into an unread socket, with fingerprints)\n",
            size, ceiling);
        if (size == s.sizes.front())
            soakRate = 0.8 * qrxBest.sentMBps;
        char text[320];
        std::snprintf(text, sizeof text,
                      "  %6d B: sender ceiling %4.0f MB/s; qrx lossless up to %4.0f MB/s (CPU %3.0f%%, %.2f us/dgm, "
                      "peak %4.0f MB); plain counting %4.0f, plain writing %4.0f MB/s; qrx/plain writing %.2f",
                      size, ceiling, qrxBest.sentMBps, qrxBest.cpuPercent, qrxBest.cpuUsPerDgm, qrxBest.peakMB,
                      countBest.sentMBps, writeBest.sentMBps,
                      writeBest.sentMBps > 0 ? qrxBest.sentMBps / writeBest.sentMBps : 0.0);
        summary.push_back(text);
    }
    std::printf("UDP summary (the most the stand-in sent in a trial with no loss; the ladder asks up to "
                "%.0f MB/s):\n",
                g_rates.back());
    for (const std::string& text : summary)
        std::printf("%s\n", text.c_str());

    if (s.soak > 0 && soakRate <= 0)
        std::printf("Soak: skipped, no lossless rate at %d B to take 80 %% of\n", s.sizes.front());
    else if (s.soak > 0)
        soak(qrx, line, s, port, soakRate);
}

void tcpBench(const tagSettings& s)
{
    std::printf("TCP (the unit's three ports on 127.0.0.1), as fast as it goes, %.0f s per trial:\n", s.duration);
    CQrxProcess::tagOptions options;
    options.qrxBinary = QRX_PATH;
    options.tcp = true;
    options.model = MODEL;
    options.serial = g_serial;
    const tagDistributionListeners peers;
    CQrxProcess qrx(options);
    qrx.start();
    int line = 0;
    for (int size : s.sizes)
    {
        const tagTrial ours = qrxTrial(qrx, peers, line, true, 0, s.duration, size, 0, s.folder);
        print("qrx into line file", size, 0, ours);
        const tagTrial counting = plainTcpTrial(false, s.duration, size, s.folder);
        print("plain, counting", size, 0, counting);
        const tagTrial writing = plainTcpTrial(true, s.duration, size, s.folder);
        print("plain, writing", size, 0, writing);
        std::printf("  %6d B: qrx/plain counting %.2f, qrx/plain writing %.2f\n", size,
                    counting.sentMBps > 0 ? ours.sentMBps / counting.sentMBps : 0.0,
                    writing.sentMBps > 0 ? ours.sentMBps / writing.sentMBps : 0.0);
    }
}

tagSettings parse(int argc, char** argv)
{
    tagSettings s;
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--duration")
            s.duration = std::atof(value), ++i;
        else if (option == "--soak")
            s.soak = std::atof(value), ++i;
        else if (option == "--folder")
            s.folder = value, ++i;
        else if (option == "--sizes")
        {
            s.sizes.clear();
            for (const char* p = value; *p; p = std::strchr(p, ',') ? std::strchr(p, ',') + 1 : "")
                s.sizes.push_back(std::atoi(p));
            ++i;
        }
        else if (option == "--rates")
        {
            g_rates.clear();
            for (const char* p = value; *p; p = std::strchr(p, ',') ? std::strchr(p, ',') + 1 : "")
                g_rates.push_back(std::atof(p));
            ++i;
        }
        else if (option == "--serial")
            g_serial = std::atoi(value), ++i;
        else if (option == "--sim-threads")
            s.simThreads = std::atoi(value), ++i;
        else if (option == "--no-segment")
            g_segment = false;
        else if (option == "--udp-only")
            s.tcp = false;
        else if (option == "--tcp-only")
            s.udp = false;
        else
            throw std::invalid_argument("usage: qrx-bench-e2e [--duration S] [--soak S] [--sizes 1400,8972,65000] "
                                        "[--rates 25,50,...] "
                                        "[--folder DIR] [--sim-threads N] [--no-segment] [--serial N] "
                                        "[--udp-only|--tcp-only]");
    }
    return s;
}
} // namespace

int main(int argc, char** argv)
{
    try
    {
        const tagSettings s = parse(argc, argv);
        std::printf("qrx-bench-e2e: %u cores; net.core.rmem_max is raised per socket where privileged\n",
                    std::thread::hardware_concurrency());
        if (s.udp)
            udpBench(s);
        if (s.tcp)
            tcpBench(s);
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "qrx-bench-e2e: %s\n", e.what());
        return 1;
    }
}
