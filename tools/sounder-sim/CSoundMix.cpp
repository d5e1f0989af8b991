#include "CSoundMix.h"

#include "tests/support/DatagramBuilder.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr std::uint8_t kMrzVersion = 3;
constexpr std::uint8_t kMwcVersion = 2;

std::string mrzPing(const qrxtest::DgmHeaderSpec& header)
{
    qrxtest::MrzSpec spec;
    spec.header = header;
    spec.header.version = kMrzVersion;
    spec.numSoundings = 512;
    spec.seabedImageBytes = 40000;
    return qrxtest::makeMrz(spec);
}

std::string mwcPing(const qrxtest::DgmHeaderSpec& header)
{
    qrxtest::MwcSpec spec;
    spec.header = header;
    spec.header.version = kMwcVersion;
    spec.payloadSize = 300000;
    return qrxtest::makeMwc(spec);
}

std::string attitude(const qrxtest::DgmHeaderSpec& header)
{
    qrxtest::SkmSpec spec;
    spec.header = header;
    spec.headings = std::vector<float>(10, 45.0f);
    return qrxtest::makeSkm(spec);
}

std::string position(const qrxtest::DgmHeaderSpec& header)
{
    qrxtest::SpoSpec spec;
    spec.header = header;
    spec.latitude_deg = 59.9;
    spec.longitude_deg = 10.7;
    return qrxtest::makeSpo(spec);
}

double bytesPerSecond(const CSoundMix::tagEvent& event)
{
    double bytes = 0;
    for (const CDgmTemplate& dgm : event.dgms)
        bytes += static_cast<double>(dgm.wireBytes());
    return event.period > 0 ? bytes / event.period : 0;
}
} // namespace

CSoundMix::CSoundMix(const tagMixSettings& settings)
{
    const qrxtest::DgmHeaderSpec header{0, settings.serial, settings.model, 0, 0};
    const int misc = settings.threeChannels ? 2 : 0;
    const std::size_t size = settings.maxWireSize;
    auto add = [this](std::vector<CDgmTemplate> dgms, double period, bool ping)
    {
        tagEvent event;
        event.dgms = std::move(dgms);
        event.period = period;
        event.ping = ping;
        m_events.push_back(std::move(event));
    };
    add({CDgmTemplate(attitude(header), size, misc)}, 0.01, false);
    add({CDgmTemplate(position(header), size, misc)}, 1.0, false);
    add({CDgmTemplate(qrxtest::makeGeneric("#IIP", header, 1200), size, misc),
         CDgmTemplate(qrxtest::makeGeneric("#IOP", header, 900), size, misc)},
        20.0, false);
    add({CDgmTemplate(qrxtest::makeGeneric("#SVP", header, 1200), size, misc)}, 60.0, false);
    add({CDgmTemplate(mrzPing(header), size, 0),
         CDgmTemplate(mwcPing(header), size, settings.threeChannels ? 1 : 0)},
        0, true);

    tagEvent& ping = m_events.back();
    if (settings.rateBytesPerSec > 0)
    {
        double others = 0;
        for (const tagEvent& event : m_events)
            others += bytesPerSecond(event);
        double pingBytes = 0;
        for (const CDgmTemplate& dgm : ping.dgms)
            pingBytes += static_cast<double>(dgm.wireBytes());
        const double forPings = settings.rateBytesPerSec - others;
        ping.period = forPings > pingBytes ? pingBytes / forPings : 1.0;
    }
}

CSoundMix::tagEvent& CSoundMix::next(double elapsed)
{
    tagEvent* earliest = nullptr;
    tagEvent* backToBack = nullptr;
    for (tagEvent& event : m_events)
    {
        if (event.period == 0)
            backToBack = &event;
        else if (!earliest || event.due < earliest->due)
            earliest = &event;
    }
    if (backToBack && earliest->due > elapsed)
        return *backToBack;
    return *earliest;
}

void CSoundMix::advance(tagEvent& event, double now)
{
    const auto sec = static_cast<std::uint32_t>(now);
    const auto nano = static_cast<std::uint32_t>((now - std::floor(now)) * 1e9);
    if (event.ping)
        ++m_pingCnt;
    for (CDgmTemplate& dgm : event.dgms)
        dgm.stamp(sec, nano, m_pingCnt);
    event.due += event.period;
}
