// Line logging benchmark: datagram signals posted to the controller as fast as it takes them
// into a line file (the page cache; no flush to the disk), for 1400-, 8972- and 65000-byte
// datagrams. Reports the throughput through the engine's queue and the cost of one
// log-and-route job run on its own.
//
// Usage: qrx-bench-line-logging [--megabytes N] [--dir FOLDER]

#include "controller/CLineFileSet.h"
#include "controller/CVXControl.h"
#include "util/VlallTypes.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const uint16_t MODEL = 2060;
const uint16_t SERIAL = 40;
// A position (and with it a flush) after this many pings, as a sounder sends a few per second.
const int PINGS_PER_POSITION = 500;
// Datagrams posted ahead of the controller at most.
const int64_t MAX_AHEAD_BYTES = 64 << 20;

// A controller in its logging state on one line file, without start-up or database.
class BenchControl : public CVXControl
{
public:
    BenchControl() : CVXControl("QRX_BENCH", NEW_IDLE) {}
    ~BenchControl() override { stopFsm(); }

    void InitJob() override {}

    bool openLine(const std::string& path)
    {
        m_iModelCode = MODEL;
        m_iFilterModelCode = MODEL;
        m_iSerialNumber = SERIAL;
        m_strCurrFile = path;
        setState(NEW_LOGGING_ACTIVE);
        return LogAndIndexFilesOpen();
    }
    int64_t written() { return lineFiles().rawPosition(); }
    bool close() { return LogAndIndexFilesClose(); }

    // One transition on this thread, as the dispatcher runs it.
    void runOne(CORVSignal* signal)
    {
        fsmStep(signal);
        delete signal;
    }
};

std::string datagram(const char* type, std::size_t size)
{
    std::string d(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        d[i] = static_cast<char>(i * 31);
    tagDgmHeader header{};
    header.dgmSize = static_cast<uint32_t>(size);
    std::memcpy(header.dgmType, type, 4);
    header.systemID = SERIAL;
    header.echoSounderID = MODEL;
    std::memcpy(&d[0], &header, sizeof header);
    std::memcpy(&d[size - 4], &header.dgmSize, 4);
    // A usable position, so the "#SPO" takes the position step too.
    if (std::strcmp(type, "#SPO") == 0)
        d[24] = 1;
    return d;
}

CORVSignal* signalOf(int id, const std::string& bytes, CFsmBase* target)
{
    std::unique_ptr<char[]> data(new char[bytes.size()]);
    std::memcpy(data.get(), bytes.data(), bytes.size());
    return new CORVSignal(id, target, std::move(data), static_cast<int>(bytes.size()));
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct tagResult
{
    double engineMBps;
    double engineDgmPerSec;
    double jobMicros;
};

tagResult runSize(const std::string& dir, std::size_t size, int64_t totalBytes)
{
    const std::string mrz = datagram("#MRZ", size);
    const std::string spo = datagram("#SPO", 137);
    const int64_t count = std::max<int64_t>(totalBytes / static_cast<int64_t>(size), PINGS_PER_POSITION);
    auto next = [&](int64_t i, int& id) -> const std::string&
    {
        const bool position = i % PINGS_PER_POSITION == PINGS_PER_POSITION - 1;
        id = position ? VXX_POSITION : VXX_RANGE_AND_DEPTH;
        return position ? spo : mrz;
    };
    tagResult result{};

    // The job alone: each signal made and run on this thread, as the dispatcher runs it.
    {
        BenchControl control;
        if (!control.openLine(dir + "/job_" + std::to_string(size) + ".vlall_frag"))
            return result;
        const int64_t jobs = std::min<int64_t>(count, 20000);
        const Clock::time_point start = Clock::now();
        for (int64_t i = 0; i < jobs; ++i)
        {
            int id = 0;
            const std::string& bytes = next(i, id);
            control.runOne(signalOf(id, bytes, &control));
        }
        result.jobMicros = seconds(Clock::now() - start) * 1e6 / static_cast<double>(jobs);
        control.close();
    }

    // Through the engine: posted at the back of the external queue, as the link posts them.
    BenchControl control;
    const std::string path = dir + "/line_" + std::to_string(size) + ".vlall_frag";
    if (!control.openLine(path) || control.startFsm(1) != 0)
        return result;
    int64_t posted = 0;
    const Clock::time_point start = Clock::now();
    for (int64_t i = 0; i < count; ++i)
    {
        int id = 0;
        const std::string& bytes = next(i, id);
        while (posted - control.written() > MAX_AHEAD_BYTES)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        CFsmSignal* signal = signalOf(id, bytes, &control);
        control.putInput(signal, true);
        posted += static_cast<int64_t>(bytes.size());
    }
    while (control.written() < posted)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    const double elapsed = seconds(Clock::now() - start);
    result.engineMBps = static_cast<double>(posted) / elapsed / 1e6;
    result.engineDgmPerSec = static_cast<double>(count) / elapsed;
    control.close();
    std::error_code ec;
    if (fs::file_size(path, ec) != static_cast<uintmax_t>(posted))
        std::fprintf(stderr, "line file of %zu-byte datagrams: %ju bytes, %lld posted\n", size,
                     static_cast<uintmax_t>(fs::file_size(path, ec)), static_cast<long long>(posted));
    fs::remove(path, ec);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int64_t megabytes = 1024;
    std::string base = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::atoll(argv[i + 1]);
        else if (std::strcmp(argv[i], "--dir") == 0)
            base = argv[i + 1];
    }
    std::string dir = base + "/qrx-bench-line-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr)
    {
        std::perror("mkdtemp");
        return 1;
    }
    // A settings folder of its own with an empty token cache: every token reads 0.
    ::setenv("ProgramData", dir.c_str(), 1);
    ::setenv("QRX_TEMP_DIR", dir.c_str(), 1);
    ::setenv("QRX_PROCESSLINE_PROGRAM", "/bin/true", 1); // each closed line starts its processing
    fs::create_directories(dir + "/Norvane/orv");
    std::ofstream(dir + "/Norvane/orv/ORVTokens.json")
        << R"({"version": "1", "lastsave": "20240101_000000", "tokens": []})";

    std::printf("line logging into %s, %lld MB per size\n", dir.c_str(), static_cast<long long>(megabytes));
    std::printf("%10s %14s %16s %18s\n", "size (B)", "engine MB/s", "engine dgm/s", "job us/datagram");
    for (std::size_t size : {std::size_t(1400), std::size_t(8972), std::size_t(65000)})
    {
        const tagResult r = runSize(dir, size, megabytes << 20);
        std::printf("%10zu %14.1f %16.0f %18.2f\n", size, r.engineMBps, r.engineDgmPerSec, r.jobMicros);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
