#pragma once

#include <cstdint>
#include <deque>

namespace zn {

// Tells when each block of a continuous capture was heard, on the host clock (ns): the capture's
// start plus the frames before the block. A block arrives some time after its last frame was
// heard, late by a delay that varies (the source hands over what it holds in bursts, and a loaded
// machine wakes the capture late), so each arrival only bounds the start from above: the start is
// the least delayed arrival's. The first half second finds it; after that an earlier arrival moves
// it back by no more than a quarter of a block at a time, so that the blocks' times never go
// backwards, and late arrivals move it on only as slowly as the device's sample clock drifts from
// the host's, so that a late burst, even seconds of them, leaves the times where they were. Frames
// the source lost make the later arrivals tell a start that much later for good: the start follows
// them once every arrival of five seconds says so. The server's latency report is not added: for a
// monitor it counts the output's look-ahead, hundreds of milliseconds the wrong way.
class CaptureClock {
public:
    struct Stamp {
        std::int64_t hostTime = 0; // when the block's first frame was heard
        // Whether hostTime has settled: early in a capture the blocks arrive late by more than they
        // will later, and the time told for a frame moves by tens of milliseconds.
        bool settled = false;
    };

    explicit CaptureClock(int sampleRate);

    // The next block, of that many frames, handed over at that host time.
    Stamp stamp(std::int64_t arrival, std::int64_t frames);
    std::int64_t framesStamped() const { return m_nextFrame; }
    // How often the start moved on for frames the source lost.
    std::uint64_t lossesFound() const { return m_lossesFound; }

private:
    std::int64_t leastStartTold(std::int64_t arrival, std::int64_t told);

    struct Told {
        std::int64_t at;
        std::int64_t start;
    };
    int m_rate;
    std::int64_t m_nextFrame = 0;
    std::int64_t m_start = 0;
    std::int64_t m_previousFrames = 0;
    std::uint64_t m_lossesFound = 0;
    std::deque<Told> m_window; // earliest first; each later entry tells a later start
};

} // namespace zn
