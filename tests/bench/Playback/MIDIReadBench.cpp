// The MIDI read path against the least any reader must do: a loop that copies each packet's
// bytes twice (in and out of a buffer) and switches on the first byte. Run both side by side;
// the listener should stay within twice the loop, and allocate nothing once its buffers exist
// ("allocations" counts calls to operator new per list over the measured lists).

#include "PlaybackBenchSupport.h"
#include "Playback/MTC/ZNMIDICommandListener.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr std::int64_t kNow = 1'000'000'000'000;

// What a host sends while it plays: clock, quarter frames, now and then a song position.
std::vector<std::vector<std::uint8_t>> hostTraffic()
{
    std::vector<std::vector<std::uint8_t>> packets;
    for (int piece = 0; piece < 8; ++piece) {
        packets.push_back({0xF8});
        packets.push_back({0xF1, std::uint8_t(piece << 4 | 3)});
    }
    packets.push_back({0xF2, 0x10, 0x00});
    packets.push_back({0xFB});
    return packets;
}

class CountingDelegate final : public zn::ZNMIDICommandListenerDelegate {
public:
    zn::ZNMIDIPacketListTerms termsForPacketList(const void*) override
    {
        return {.accept = true, .quarterFrames = true, .latencySamples = true, .arrivalTime = false};
    }
    void handleQuarterFrameCommand(zn::ZNMIDICommandListener&, const zn::ZNMIDITimeCode&, const void*) override
    {
        ++count;
    }
    void handleContinueCommand(zn::ZNMIDICommandListener&, const void*) override { ++count; }
    void handleSongPosition(zn::ZNMIDICommandListener&, double, const void*) override { ++count; }
    void addAutoDetectionLatencySample(zn::ZNMIDICommandListener&, double, const void*) override { ++count; }
    std::size_t count = 0;
};

void BM_ListenerOnePacketLists(benchmark::State& state)
{
    const auto traffic = hostTraffic();
    CountingDelegate delegate;
    zn::ZNMIDICommandListener listener(&delegate, [] { return kNow; });
    const zn::ZNMIDIPacket warmUp{kNow, traffic[0]};
    listener.readPacketList({&warmUp, 1}, nullptr); // the first list may allocate
    std::size_t lists = 0;
    std::size_t allocations = 0; // in the listener's passes only, not the framework's
    for (auto _ : state) {
        const std::size_t before = zn::bench::allocationCount();
        for (const auto& bytes : traffic) {
            const zn::ZNMIDIPacket packet{kNow - 1000, bytes};
            listener.readPacketList({&packet, 1}, nullptr);
        }
        allocations += zn::bench::allocationCount() - before;
        lists += traffic.size();
    }
    benchmark::DoNotOptimize(delegate.count);
    state.SetItemsProcessed(std::int64_t(lists));
    state.counters["allocations"] = double(allocations);
}
BENCHMARK(BM_ListenerOnePacketLists)->Iterations(1'000'000 / 18);

void BM_CopyTwiceAndSwitch(benchmark::State& state)
{
    const auto traffic = hostTraffic();
    std::array<std::uint8_t, 268> in{};
    std::array<std::uint8_t, 268> out{};
    std::size_t count = 0;
    std::size_t lists = 0;
    for (auto _ : state) {
        for (const auto& bytes : traffic) {
            std::memcpy(in.data(), bytes.data(), bytes.size());
            benchmark::ClobberMemory();
            std::memcpy(out.data(), in.data(), bytes.size());
            benchmark::ClobberMemory();
            switch (out[0]) {
            case 0xF1:
                count += 1;
                break;
            case 0xF2:
                count += 2;
                break;
            case 0xF8:
                count += 3;
                break;
            case 0xFB:
                count += 4;
                break;
            default:
                break;
            }
        }
        lists += traffic.size();
    }
    benchmark::DoNotOptimize(count);
    state.SetItemsProcessed(std::int64_t(lists));
}
BENCHMARK(BM_CopyTwiceAndSwitch)->Iterations(1'000'000 / 18);

} // namespace
