// qrx-bench-distributor (Google Benchmark): the data distributor's cost on the dispatcher thread.
// datagramArrived per type, with listeners draining the main-application, display and edge
// ports; and the "#MPD" build for 256 and 2048 soundings.
#include "bench/CPlainReceiver.h"
#include "controller/CQRXBase.h"
#include "fsm/CORVSignal.h"
#include "makeXYZ_RT/CDataDistributor.h"
#include "tests/support/DatagramBuilder.h"
#include "util/Utils.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

using namespace qrxtest;

namespace
{

constexpr std::uint16_t MODEL = 2043;
constexpr std::uint8_t SERIAL = 34;

class IdleOwner : public CQRXBase
{
};

// A started distributor (no timers) on a clock the benchmark moves, with drained peers.
struct tagSetup
{
    std::atomic<qint64> now{1'000'000};
    IdleOwner owner;
    CPlainReceiver mainApp{CPlainReceiver::ETransport::UDP, sounderPort(MODEL, SERIAL, 5), ""};
    CPlainReceiver display{CPlainReceiver::ETransport::UDP, sounderPort(MODEL, SERIAL, 6), ""};
    std::unique_ptr<CPlainReceiver> edge;
    CDataDistributor distributor{&owner, [this] { return now.load(); }};

    tagSetup()
    {
        try
        {
            edge = std::make_unique<CPlainReceiver>(CPlainReceiver::ETransport::UDP,
                                                    CDataDistributor::EDGE_PORT, "");
        }
        catch (const std::exception&)
        {
            // The edge port is taken: its copies are still sent.
        }
        distributor.start(1, "127.0.0.1", mainApp.port(), "127.0.0.1", 4811, display.port(), "bench");
    }
};

// Made at first use and ended by main while the application object still lives: the
// distributor's thread stops through its event loop.
std::unique_ptr<tagSetup>& setupHolder()
{
    static std::unique_ptr<tagSetup> s;
    return s;
}

tagSetup& setup()
{
    if (!setupHolder())
        setupHolder() = std::make_unique<tagSetup>();
    return *setupHolder();
}

DgmHeaderSpec header()
{
    return DgmHeaderSpec{0, SERIAL, MODEL, 1700000000, 0};
}

std::string mrz(std::uint16_t soundings)
{
    MrzSpec spec;
    spec.header = header();
    spec.numSoundings = soundings;
    spec.rxFansPerPing = 2;
    return makeMrz(spec);
}

std::string datagramOf(const std::string& type)
{
    if (type == "#MRZ")
        return mrz(256);
    if (type == "#SPO")
    {
        SpoSpec spec;
        spec.header = header();
        return makeSpo(spec);
    }
    if (type == "#SKM")
    {
        SkmSpec spec;
        spec.header = header();
        spec.dataContents = 0x000F;
        spec.headings.assign(10, 1.0f);
        return makeSkm(spec);
    }
    if (type == "#MWC")
    {
        MwcSpec spec;
        spec.header = header();
        spec.payloadSize = 30000;
        return makeMwc(spec);
    }
    return makeGeneric(type, header(), 200);
}

// One arrival per iteration. `pingEach`: every "#MRZ" is a new ping past the throttle, so each
// builds and sends a record; otherwise the stream's pace (1 ms apart) lets about 1 in 100 through.
void arrive(benchmark::State& state, const std::string& type, bool pingEach)
{
    tagSetup& s = setup();
    std::string dgm = datagramOf(type);
    CORVSignal signal(VXX_GENERIC, dgm.data(), static_cast<int>(dgm.size()));
    std::uint16_t ping = 0;
    for (auto _ : state)
    {
        if (type == "#MRZ")
        {
            putU16(dgm, 26, ++ping);
            s.now += pingEach ? 100 : 1;
        }
        benchmark::DoNotOptimize(s.distributor.datagramArrived(&signal));
    }
    signal.takeData().release(); // the bytes belong to `dgm`
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(dgm.size()));
}

void BM_DatagramArrived(benchmark::State& state, const char* type)
{
    arrive(state, type, false);
}

void BM_DatagramArrivedMrzEveryPing(benchmark::State& state)
{
    arrive(state, "#MRZ", true);
}

void BM_MakeMPDDatagram(benchmark::State& state)
{
    tagSetup& s = setup();
    std::string dgm = mrz(static_cast<std::uint16_t>(state.range(0)));
    std::uint8_t fan = 0;
    for (auto _ : state)
    {
        putU8(dgm, 29, ++fan); // a new fan each time: the same fan twice is not built
        benchmark::DoNotOptimize(s.distributor.makeMPDDatagram(DgmView(dgm)).size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK_CAPTURE(BM_DatagramArrived, MRZ_256, "#MRZ");
BENCHMARK(BM_DatagramArrivedMrzEveryPing);
BENCHMARK_CAPTURE(BM_DatagramArrived, SPO, "#SPO");
BENCHMARK_CAPTURE(BM_DatagramArrived, SKM, "#SKM");
BENCHMARK_CAPTURE(BM_DatagramArrived, IIP, "#IIP");
BENCHMARK_CAPTURE(BM_DatagramArrived, SCL, "#SCL");
BENCHMARK_CAPTURE(BM_DatagramArrived, MWC_30000, "#MWC");
BENCHMARK_CAPTURE(BM_DatagramArrived, MST, "#MST");
BENCHMARK_CAPTURE(BM_DatagramArrived, XXX, "#XXX");
BENCHMARK_CAPTURE(BM_DatagramArrived, other, "#ABC");
BENCHMARK(BM_MakeMPDDatagram)->Arg(256)->Arg(2048);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setupHolder().reset();
    return 0;
}
