/*
 * Builds MIDI Machine Control messages as fixed-size byte arrays and hands them to an output. The
 * builders keep no state; each send method passes its array to one private send, which turns the
 * output's integer status into a bool and logs a failure.
 */
#include "Playback/MTC/ZNMIDICommandSender.h"

#include "Playback/PlaybackLog.h"

namespace zn {

std::uint8_t ZNMMC::frameRateBitCode(std::int64_t roundedFrameRate, bool dropFrame)
{
    switch (roundedFrameRate) {
    case 24:
        return 0;
    case 25:
        return 1;
    case 30:
        return dropFrame ? 2 : 3;
    default:
        return 0x20;
    }
}

std::array<std::uint8_t, 6> ZNMMC::play()
{
    return {0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7};
}

std::array<std::uint8_t, 6> ZNMMC::stop()
{
    return {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7};
}

std::array<std::uint8_t, 13> ZNMMC::locate(std::int64_t roundedFrameRate, bool dropFrame, std::int64_t hours,
                                           std::int64_t minutes, std::int64_t seconds, std::int64_t frames)
{
    // The rate code sits in bits 5 and 6, the hour in bits 0 to 4. Hour 10 at 30 drop frame gives
    // 2 << 5 = 0x40, then 0x4A; an unknown rate gives 0x20 << 5 = 0x400, which the mask clears,
    // leaving the bare hour.
    const auto hourByte = std::uint8_t(((frameRateBitCode(roundedFrameRate, dropFrame) << 5) & 0x60) | (hours & 0x1F));
    // The 0x06 after the locate command 0x44 counts the bytes that follow it up to the closing
    // 0xF7, so it must change if a field is added or dropped.
    return {0xF0,
            0x7F,
            0x7F,
            0x06,
            0x44,
            0x06,
            0x01,
            hourByte,
            std::uint8_t(minutes & 0xFF),
            std::uint8_t(seconds & 0xFF),
            std::uint8_t(frames & 0xFF),
            0x00,
            0xF7};
}

ZNMIDICommandSender::ZNMIDICommandSender(std::unique_ptr<ZNMIDIOutput> output) : m_output(std::move(output))
{
}

ZNMIDICommandSender::~ZNMIDICommandSender() = default;

bool ZNMIDICommandSender::send(std::span<const std::uint8_t> bytes)
{
    // A sender without an output reports -1, so it fails like a refused send instead of
    // dereferencing null.
    const int status = m_output ? m_output->send(bytes) : -1;
    if (status != 0) {
        qCWarning(lcPlayback, "MIDI command packet send failed with result code = %d", status);
        return false;
    }
    return true;
}

bool ZNMIDICommandSender::sendPlayMessage()
{
    return send(ZNMMC::play());
}

bool ZNMIDICommandSender::sendStopMessage()
{
    return send(ZNMMC::stop());
}

bool ZNMIDICommandSender::sendGotoMessage(std::int64_t roundedFrameRate, bool dropFrame, std::int64_t hours,
                                          std::int64_t minutes, std::int64_t seconds, std::int64_t frames,
                                          std::int64_t subFrames)
{
    qCInfo(lcPlayback, "*** Send Locate %02lld:%02lld:%02lld:%02lld.%02lld", static_cast<long long>(hours),
           static_cast<long long>(minutes), static_cast<long long>(seconds), static_cast<long long>(frames),
           static_cast<long long>(subFrames));
    return send(ZNMMC::locate(roundedFrameRate, dropFrame, hours, minutes, seconds, frames));
}

} // namespace zn
