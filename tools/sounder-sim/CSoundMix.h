#pragma once

#include "CDgmTemplate.h"

#include <cstdint>
#include <vector>

struct tagMixSettings
{
    std::uint16_t model = 611;
    std::uint8_t serial = 40;
    std::size_t maxWireSize = 8972;
    bool threeChannels = false;
    double rateBytesPerSec = 0; // 0: pings back to back
};

// The processing unit's datagram mix: one "#MRZ" and one "#MWC" per ping, "#SKM" at 100 Hz,
// "#SPO" at 1 Hz, "#IIP"/"#IOP" every 20 s and "#SVP" every 60 s, each from the start. The ping
// interval makes the whole stream meet the rate. Channels: 0 range and depth, 1 water column,
// 2 the rest (all 0 with one channel).
class CSoundMix
{
public:
    struct tagEvent
    {
        std::vector<CDgmTemplate> dgms;
        double period;  // seconds; 0: whenever nothing else is due
        double due = 0; // seconds from the start
        bool ping = false;
    };

    explicit CSoundMix(const tagMixSettings& settings);

    // The event to emit next: the one due first; pings sent back to back fill the time when
    // nothing else is due at `elapsed` (seconds from the start).
    tagEvent& next(double elapsed);
    // Stamps the event's datagrams for `now` (seconds since the epoch) and moves it to its next time.
    void advance(tagEvent& event, double now);

private:
    std::vector<tagEvent> m_events;
    std::uint16_t m_pingCnt = 0;
};
