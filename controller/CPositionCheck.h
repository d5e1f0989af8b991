#pragma once

#include "util/VlallTypes.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

// The position state of the controller: the check of each valid position fix
// ("#SPO") against the two before it, which replaces a jump by a position
// continued from those two, and the dead-reckoning prediction that continues
// the track for a while when the fixes stop coming.
//
// Datagrams are copied in; what comes out is a whole "#SPO" datagram that the
// controller wraps as a position record (signal 81). Runs on the dispatcher.
class CPositionCheck
{
public:
    struct tagSettings
    {
        bool jumpCheckOn = false;
        int32_t jumpLimit = 3000;     // cm/s
        int32_t maxPredictionSec = 0; // predictions stop this long after the last real fix
    };
    using Clock = std::function<int64_t()>; // milliseconds, monotonic
    using Trace = std::function<void(const std::string&)>;

    explicit CPositionCheck(Clock clock = Clock(), Trace trace = Trace());

    void setSettings(const tagSettings& settings) { m_settings = settings; }
    const tagSettings& settings() const { return m_settings; }

    // A "#SPO" whose fixed part lies inside the datagram and whose sensor status
    // says the position is usable.
    static bool isValidFix(DgmView spo);
    // The heading x 100 of a qualifying "#SKM" (status bit 0 set, bit 4 clear,
    // heading in its data contents); nothing for any other.
    static std::optional<int32_t> skmHeading(DgmView skm);

    // A real fix arrived: remembers when, and its course. Call after check().
    void noteRealFix(DgmView spo);

    // Checks one fix (a real one, or in prediction mode one of predict()'s) and
    // adds it to the fix list. Returns the substitute when a jump was found.
    std::optional<std::string> check(DgmView spo, bool predictionMode);

    // The predicted fix for now, when the track may be continued: two fixes
    // held, none since the last prediction, the last real fix recent enough,
    // no jump among them. Feed it back through check(.., true).
    std::optional<std::string> predict();

private:
    struct tagFix
    {
        std::string datagram;
        bool predicted = false;
        bool jump = false;
    };

    int64_t now() const;
    bool mayPredict() const;
    void trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    Clock m_clock;
    Trace m_trace;
    tagSettings m_settings;

    std::deque<tagFix> m_fixes;  // at most 2, oldest first
    std::string m_olderAccepted; // the last two fixes that were neither predicted nor jumps
    std::string m_newerAccepted;
    uint32_t m_predictedSec = 0;
    uint32_t m_predictedNanoSec = 0;
    int64_t m_lastCheckMs = 0;
    int64_t m_lastFixMs = 0;
    float m_course = 0.0f;
};
