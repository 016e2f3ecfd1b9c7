#include "Platform/Audio/CaptureClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace zn;

namespace {

constexpr int kRate = 48000;
constexpr std::int64_t kBlockFrames = 480; // 10 ms
constexpr std::int64_t kBlockNs = 10'000'000;
constexpr std::int64_t kFragmentFrames = 2 * kBlockFrames;
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kStart = 10'000 * kMs; // when the device heard its first frame

// A device heard on its own sample clock, whose source hands each fragment of 20 ms over 1 to 7 ms
// after it is complete, two blocks at once. A loaded machine hands them over later still, and three
// fragments at a time.
struct Device {
    const char* name;
    double seconds;
    double ppm = 0.0; // how much slower than the host's its sample clock runs
    double starvedFrom = 0.0, starvedTo = 0.0; // a loaded machine wakes the capture later still
    std::int64_t starvedBy = 0;
    double lostAt = -1.0; // frames heard but never delivered
    std::int64_t lost = 0;

    std::int64_t heardAt(std::int64_t frame) const
    {
        const double heard = double(frame) / kRate * (1.0 + ppm * 1e-6);
        return kStart + std::llround(heard * 1e9) + (lostAt >= 0 && heard >= lostAt ? lost : 0);
    }
};

struct Delivered {
    std::int64_t firstFrame;
    std::int64_t arrival;
    CaptureClock::Stamp stamp;
};

std::vector<Delivered> capture(const Device& device)
{
    CaptureClock clock(kRate);
    std::mt19937 jitter(82);
    std::vector<Delivered> delivered;
    std::int64_t frame = 0;
    std::int64_t lastWake = 0;
    for (std::int64_t fragment = 1;; ++fragment) {
        const std::int64_t held = device.heardAt(fragment * kFragmentFrames);
        const double at = double(held - kStart) / 1e9;
        if (at > device.seconds)
            break;
        std::int64_t woken = held + kMs + std::int64_t(jitter() % 6'000) * 1000;
        if (at >= device.starvedFrom && at < device.starvedTo) {
            if (fragment % 3 != 0)
                continue; // handed over with the next
            woken += device.starvedBy;
        }
        woken = std::max(woken, lastWake);
        lastWake = woken;
        for (; frame < fragment * kFragmentFrames; frame += kBlockFrames)
            delivered.push_back({frame, woken, clock.stamp(woken, kBlockFrames)});
    }
    return delivered;
}

} // namespace

// The blocks' host times follow their frames, not the moments a late capture ran: a burst of
// late blocks, even seconds of them, moves them on by no more than the device's clock drifts, and
// an earlier start found late moves them back by a quarter of a block at most. Once settled, every
// block is told within 3 ms after it was heard, and before it arrived; after frames were lost, the
// times catch up within a few seconds.
TEST(CaptureClock, TellsWhenEachBlockWasHeardWhateverTheCapturesDelays)
{
    const Device devices[] = {
        {"steady", 30.0},
        {"starved for a second", 30.0, 0.0, 8.0, 9.0, 20 * kMs},
        {"starved for three seconds", 30.0, 0.0, 8.0, 11.0, 20 * kMs},
        {"starved for three seconds by more than frames lost", 30.0, 0.0, 8.0, 11.0, 600 * kMs},
        {"starved from the start", 30.0, 0.0, 0.0, 1.0, 15 * kMs},
        {"a slow sample clock", 60.0, 100.0},
        {"a fast sample clock", 60.0, -100.0},
        {"frames lost", 30.0, 0.0, 0.0, 0.0, 0, 12.0, 200 * kMs},
    };
    for (const Device& device : devices) {
        SCOPED_TRACE(device.name);
        const std::vector<Delivered> blocks = capture(device);
        ASSERT_GT(blocks.size(), size_t(device.seconds * 90));
        const auto catchingUp = [&](std::int64_t frame) {
            const double at = double(frame) / kRate;
            return device.lostAt >= 0 && at >= device.lostAt && at < device.lostAt + 5.5;
        };
        int settled = 0;
        for (size_t i = 0; i < blocks.size(); ++i) {
            const Delivered& b = blocks[i];
            SCOPED_TRACE(b.firstFrame);
            if (i > 0 && b.firstFrame >= kRate / 2) {
                const std::int64_t step = b.stamp.hostTime - blocks[i - 1].stamp.hostTime;
                EXPECT_GE(step, kBlockNs * 3 / 4);
                if (!catchingUp(b.firstFrame)) {
                    EXPECT_LE(step, kBlockNs + kBlockNs / 2000 + 1);
                }
            }
            if (!b.stamp.settled || catchingUp(b.firstFrame))
                continue;
            ++settled;
            const std::int64_t after = b.stamp.hostTime - device.heardAt(b.firstFrame);
            EXPECT_GE(after, -kMs / 2);
            EXPECT_LE(after, 3 * kMs);
            EXPECT_LE(b.stamp.hostTime + kBlockNs, b.arrival);
        }
        EXPECT_GT(settled, 0);
    }
}
