#pragma once

#include "Common/Tone/ToneRenderer.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace zn {

// The countdown beeps before lines, as windows of host time for ZNToneGenerator: the first
// `duration` seconds of each third of the pre-roll before each line's start. hostTimeOf maps a
// time of the lines' timeline to the host time (HostClock ns) at which it is heard. Only what the
// transport plays through sounds: the windows begin at `playsFrom` (the time of the timeline its
// play began at) at the earliest, and those over before `notBefore` are left out.
struct CountdownBeeps {
    double preroll = 3.0; // seconds
    double duration = 0.5; // seconds
    // Only the latest line counts once its pre-roll has begun: the beeps of an earlier line end
    // there.
    bool latestLineWins = false;

    std::vector<ToneWindow> windows(std::vector<double> lineStarts,
                                    const std::function<std::int64_t(double)>& hostTimeOf, double playsFrom,
                                    std::int64_t notBefore) const;
};

} // namespace zn
