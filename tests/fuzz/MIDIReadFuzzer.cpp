// Packet lists as the sequencer hands them over, read by the MIDI listener: whatever a host or
// a cable sends must neither overrun its buffers nor report time fields out of their ranges.
//
// Input: a run of packets, each a header byte then its bytes. Header bits 0-5: the packet's
// length; bit 6: the packet list ends after it; bit 7: the packet has no stamp.

#include "FuzzSupport.h"
#include "Playback/MTC/ZNMIDICommandListener.h"

#include <QtGlobal>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::int64_t kNow = 7'000'000'000;

class CheckingDelegate final : public zn::ZNMIDICommandListenerDelegate {
public:
    zn::ZNMIDIPacketListTerms termsForPacketList(const void*) override
    {
        return {.accept = true, .quarterFrames = !spp, .latencySamples = true, .arrivalTime = true};
    }
    void handleLocateCommand(zn::ZNMIDICommandListener&, const zn::ZNMIDITimeCode& t, const void*) override
    {
        ZN_FUZZ_CHECK(t.hours >= 0 && t.hours < 32 && t.frames >= 0 && t.frames < 32);
        ZN_FUZZ_CHECK(t.minutes >= 0 && t.minutes < 256 && t.seconds >= 0 && t.seconds < 256);
        ZN_FUZZ_CHECK(t.subFrames >= 0 && t.subFrames < 256);
    }
    void handleQuarterFrameCommand(zn::ZNMIDICommandListener& l, const zn::ZNMIDITimeCode& t, const void* c) override
    {
        handleLocateCommand(l, t, c);
        if (l.completeTime()) {
            const std::int64_t arrived = l.quarterFrameArrivedHostTime();
            ZN_FUZZ_CHECK(arrived >= kNow - 1'000'000'000 && arrived <= kNow + 1'000'000'000);
        }
    }
    std::optional<bool> handleOtherCommand(zn::ZNMIDICommandListener&, const zn::ZNMIDIMessage& m, const void*) override
    {
        ZN_FUZZ_CHECK(!m.bytes.empty());
        return false;
    }
    void addAutoDetectionLatencySample(zn::ZNMIDICommandListener&, double ms, const void*) override
    {
        ZN_FUZZ_CHECK(std::isfinite(ms));
    }
    void handleSongPosition(zn::ZNMIDICommandListener& l, double seconds, const void*) override
    {
        const double base = l.songPositionBase();
        ZN_FUZZ_CHECK(seconds >= base && seconds < base + 16384 * 0.125);
    }
    bool spp = false;
};

void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool silenced = [] {
        qInstallMessageHandler(&quiet); // every malformed message is logged; millions of them here
        return true;
    }();
    (void)silenced;
    CheckingDelegate delegate;
    delegate.spp = size > 0 && (data[0] & 1);
    zn::ZNMIDICommandListener listener(&delegate, [] { return kNow; });
    std::vector<zn::ZNMIDIPacket> list;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t header = data[at++];
        const std::size_t length = std::min<std::size_t>(header & 0x3F, size - at);
        list.push_back({(header & 0x80) ? 0 : kNow - std::int64_t(header) * 1000, {data + at, length}});
        at += length;
        if ((header & 0x40) || at >= size) {
            listener.readPacketList(list, nullptr);
            list.clear();
        }
    }
    return 0;
}
