#pragma once

#include "Platform/Midi/MidiSequencer.h"

#include <QString>

#include <atomic>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace zn {

// One packet as the sequencer hands it over: its arrival stamp (HostClock ns) and its bytes.
using ZNMIDIPacket = MidiPacket;

// A message cut from the packets, stamped as its packet; its bytes are valid during the call only.
// A packet that is one whole message is handed on as it is.
using ZNMIDIMessage = MidiPacket;

// A time code as the host sent it; the rate fields are never decoded and stay 0 and false.
struct ZNMIDITimeCode {
    std::int64_t frameRate = 0;
    bool dropFrame = false;
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    std::int64_t frames = 0;
    std::int64_t subFrames = 0;
};

class ZNMIDICommandListener;

// What a delegate wants of one packet list. The listener asks once, before it reads the list, so
// that the bytes cost no further questions than their own handlers.
struct ZNMIDIPacketListTerms {
    bool accept = false; // false drops the whole list
    bool quarterFrames = true; // decode quarter frames; not while synchronising by song position
    bool latencySamples = false; // time each clock byte (F8) for the latency test
    bool arrivalTime = false; // note when the list arrived and report it after the dispatch
};

// What the listener reports. Called on the thread that reads the packets. The context is the
// source the list came from (null for the listener's own destination).
class ZNMIDICommandListenerDelegate {
public:
    virtual ~ZNMIDICommandListenerDelegate() = default;
    // Asked once per packet list (it stands for accepting, the synchronisation method and the
    // latency test's state).
    virtual ZNMIDIPacketListTerms termsForPacketList(const void* context) = 0;
    virtual void handleLocateCommand(ZNMIDICommandListener&, const ZNMIDITimeCode&, const void* /*context*/) { }
    // The listener's completeTime() and quarterFrameArrivedHostTime() tell whether it is whole.
    virtual void handleQuarterFrameCommand(ZNMIDICommandListener&, const ZNMIDITimeCode&, const void*) { }
    virtual void handleStartCommand(ZNMIDICommandListener&, const void*) { }
    virtual void handleStopCommand(ZNMIDICommandListener&, const void*) { }
    virtual void handleContinueCommand(ZNMIDICommandListener&, const void*) { }
    // Any other message: whether it was handled; nullopt when the delegate takes no such messages.
    virtual std::optional<bool> handleOtherCommand(ZNMIDICommandListener&, const ZNMIDIMessage&, const void*)
    {
        return std::nullopt;
    }
    // After each dispatch pass, with the list's arrival time (HostClock ns), when the terms ask.
    virtual void didReceiveCommandAt(ZNMIDICommandListener&, std::int64_t /*arrival*/) { }
    // Milliseconds from a clock byte's stamp to its handling, when the terms ask.
    virtual void addAutoDetectionLatencySample(ZNMIDICommandListener&, double /*milliseconds*/, const void*) { }
    virtual void handleSongPosition(ZNMIDICommandListener&, double /*seconds*/, const void*) { }
};

// Reassembles packet lists into messages, decodes time code, machine-control locate, song
// position and realtime bytes, and reports them to its delegate. No device: the sequencer layer
// feeds it. Not thread-safe: one reading thread at a time, the one that calls readPacketList.
// Two fixed buffers of 256 records of 268 bytes hold what is assembled and what is cut; what
// does not fit is dropped and logged, so no input can overrun them or make them grow.
class ZNMIDICommandListener {
public:
    static constexpr std::size_t kBufferSize = 256 * 268;

    // now: the host clock (ns); the tests give a fixed one.
    explicit ZNMIDICommandListener(ZNMIDICommandListenerDelegate* delegate, std::function<std::int64_t()> now = {});
    ~ZNMIDICommandListener();
    ZNMIDICommandListener(const ZNMIDICommandListener&) = delete;
    ZNMIDICommandListener& operator=(const ZNMIDICommandListener&) = delete;

    void setDelegate(ZNMIDICommandListenerDelegate* delegate) { m_delegate = delegate; }
    ZNMIDICommandListenerDelegate* delegate() const { return m_delegate; }

    void readPacketList(std::span<const ZNMIDIPacket> packets, const void* context);

    // The base of later song positions: t less the project's start offset, cut to 256 s. Any
    // thread.
    void updateLastLocateTime(double seconds, double projectStartOffset);
    double songPositionBase() const { return m_songPositionBase.load(); }

    const ZNMIDITimeCode& timeCode() const { return m_time; }
    bool completeTime() const { return m_completeTime; }
    // When the complete time arrived, by piece 7 of the quarter frames or a locate.
    std::int64_t quarterFrameArrivedHostTime() const { return m_quarterFrameArrivedHostTime; }
    // The stamp of the message being reported.
    std::int64_t messageHostTime() const { return m_messageHostTime; }

    // The single steps, for the reader above and its tests.
    bool decodeQuarterFrame(const ZNMIDIMessage& message);
    bool decodeFullTimeCode(const ZNMIDIMessage& message);
    double songPositionInSeconds(const ZNMIDIMessage& message) const; // NaN when malformed

private:
    struct Buffer;
    bool assemble(std::span<const ZNMIDIPacket> packets);
    void cut();
    void dispatch(ZNMIDIPacketListTerms terms, const void* context);
    void dispatchMessage(const ZNMIDIMessage& message, ZNMIDIPacketListTerms terms, const void* context);
    [[gnu::noinline]] void dispatchSystemExclusive(const ZNMIDIMessage& message, const void* context);
    [[gnu::noinline]] void dispatchSongPosition(const ZNMIDIMessage& message, const void* context);
    [[gnu::noinline]] void dispatchOther(const ZNMIDIMessage& message, const void* context);
    bool appendMessage(std::int64_t stamp, std::span<const std::uint8_t> bytes);
    void dropCurrentRecord(std::size_t bytes);
    // When a complete time arrived: the message's stamp, or the clock when that is 0 or more
    // than a second off.
    void noteArrival(const ZNMIDIMessage& message);

    ZNMIDICommandListenerDelegate* m_delegate = nullptr;
    std::function<std::int64_t()> m_now;
    std::unique_ptr<Buffer> m_packets; // completed records and the one being assembled
    std::unique_ptr<Buffer> m_messages; // the messages cut from them
    std::size_t m_writePosition = 0; // start of the record being assembled
    std::size_t m_dataOffset = 0; // its bytes so far
    std::size_t m_completedCount = 0;
    std::size_t m_messageEnd = 0;
    bool m_needsToCombine = false;
    std::int64_t m_requiredBytes = 0;
    bool m_discardingSysEx = false; // an unfinished SysEx overflowed: its rest is dropped
    std::int64_t m_messageHostTime = 0;

    ZNMIDITimeCode m_time;
    ZNMIDITimeCode m_partial;
    bool m_completeTime = false;
    std::int64_t m_quarterFrameArrivedHostTime = 0;
    std::atomic<double> m_songPositionBase{0.0};
};

// The bytes as "%02x " each and the count, for log lines.
QString ZNStringFromMIDIPacket(std::span<const std::uint8_t> bytes);

} // namespace zn
