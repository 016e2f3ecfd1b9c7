#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include <QtGlobal>

namespace zn {

// Where the sender writes: one destination, or none.
class ZNMIDIOutput {
public:
    virtual ~ZNMIDIOutput() = default;
    // 0 when sent, else the sequencer's status (negative errno).
    virtual int send(std::span<const std::uint8_t> bytes) = 0;
    // Sends go to the system's destination at this index from now on; an index beyond the
    // destinations makes them fail.
    virtual void setDestinationAtIndex(qsizetype index) = 0;
};

// MIDI machine-control messages, addressed to all devices (7F).
namespace ZNMMC {
// The time-code rate code: 24 → 0, 25 → 1, 30 drop frame → 2, 30 → 3, anything else 0x20 (which
// the locate's mask turns into 0).
std::uint8_t frameRateBitCode(std::int64_t roundedFrameRate, bool dropFrame);
std::array<std::uint8_t, 6> play();
std::array<std::uint8_t, 6> stop();
// The sub-frame byte is always 0.
std::array<std::uint8_t, 13> locate(std::int64_t roundedFrameRate, bool dropFrame, std::int64_t hours,
                                    std::int64_t minutes, std::int64_t seconds, std::int64_t frames);
} // namespace ZNMMC

// Sends machine control to the host. Main thread, and the latency test's stop from the reading
// thread: the output must take both.
class ZNMIDICommandSender {
public:
    explicit ZNMIDICommandSender(std::unique_ptr<ZNMIDIOutput> output);
    ~ZNMIDICommandSender();

    bool sendPlayMessage();
    bool sendContinueMessage() { return sendPlayMessage(); }
    bool sendStopMessage();
    // Sub-frames only reach the log line.
    bool sendGotoMessage(std::int64_t roundedFrameRate, bool dropFrame, std::int64_t hours, std::int64_t minutes,
                         std::int64_t seconds, std::int64_t frames, std::int64_t subFrames);

    void setDestinationAtIndex(qsizetype index) { m_output->setDestinationAtIndex(index); }

private:
    bool send(std::span<const std::uint8_t> bytes);
    std::unique_ptr<ZNMIDIOutput> m_output;
};

} // namespace zn
