// sounder-sim: a processing unit's stand-in that streams a realistic datagram mix over UDP or
// as a TCP server, at a given rate, for a given time.
#include "CLaneWire.h"
#include "CSimOptions.h"
#include "CSimReport.h"
#include "CSoundMix.h"
#include "CTcpWire.h"
#include "CUdpWire.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double wallNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::unique_ptr<CWire> makeWire(const tagSimOptions& o)
{
    if (!o.tcpPorts.empty())
        return std::make_unique<CTcpWire>(o.tcpAddress, o.tcpPorts, o.acceptTimeoutSec);
    auto udp = [&o] {
        return std::make_unique<CUdpWire>(o.udpAddress, o.udpPort, o.udpSockets, o.multicastIf,
                                          o.multicastTtl, o.segment);
    };
    if (o.threads > 1)
        return std::make_unique<CLaneWire>(o.threads, udp);
    return udp();
}

void stream(const tagSimOptions& o)
{
    tagMixSettings settings;
    settings.model = static_cast<std::uint16_t>(o.model);
    settings.serial = static_cast<std::uint8_t>(o.serial);
    settings.maxWireSize = o.dgmSize;
    settings.threeChannels = o.tcpPorts.size() == 3 || (o.tcpPorts.empty() && o.udpSockets == 3);
    settings.rateBytesPerSec = o.rateMBps * 1e6;
    CSoundMix mix(settings);
    CSimReport report(o.recordFile, o.recordSentFile, o.fingerprintFile);
    std::unique_ptr<CWire> wire = makeWire(o);

    const Clock::time_point start = Clock::now();
    const double wallStart = wallNow();
    for (double elapsed = 0; elapsed < o.durationSec; elapsed = secondsSince(start))
    {
        CSoundMix::tagEvent& event = mix.next(elapsed);
        if (event.period > 0 && event.due > elapsed)
        {
            wire->flush();
            const double wait = std::min(event.due, o.durationSec) - elapsed;
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
            continue;
        }
        mix.advance(event, wallStart + elapsed);
        for (const CDgmTemplate& dgm : event.dgms)
        {
            for (const std::string& bytes : dgm.wire())
                wire->send(dgm.channel(), bytes);
            report.emitted(dgm);
        }
        wire->flush(); // the next stamp changes the bytes
    }
    wire->finish();
    report.print(secondsSince(start), wire->sentDatagrams(), wire->sentBytes(), wire->failedDatagrams());
}
} // namespace

int main(int argc, char** argv)
{
    try
    {
        tagSimOptions options;
        if (!parseSimOptions(argc, argv, options))
            return 0;
        stream(options);
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "sounder-sim: %s\n", e.what());
        return 1;
    }
}
