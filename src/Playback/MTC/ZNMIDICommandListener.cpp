/*
 * Turns lists of MIDI packets into delegate calls for time code, locates, song positions and
 * transport bytes. A lone whole message is dispatched straight from its packet; other lists pass
 * through assemble(), which joins packets into records in m_packets, cut(), which splits these
 * into messages in m_messages, and dispatch(). A half assembled record survives from one list to
 * the next, so a message may span several lists. Quarter frames gather in m_partial and move field
 * by field to m_time, which a locate fills at once. The song position base is atomic because other
 * threads may set it while packets are read.
 */
#include "Playback/MTC/ZNMIDICommandListener.h"

#include "Platform/AppPaths.h"
#include "Playback/PlaybackLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zn {

namespace {

// A record: an 8-byte stamp, a 16-bit length, then the bytes; records follow one another.
constexpr std::size_t kHeader = 10;
// Stands for a message whose length is not known beforehand: subtracting packet sizes from it
// never reaches 0 in practice, so only a closing F7 ends the wait.
constexpr std::int64_t kUnbounded = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;

// Whether a packet is one message whole, as assembly would complete it at once and cutting keep it.
bool isWholeMessage(std::span<const std::uint8_t> bytes)
{
    const std::size_t n = bytes.size();
    // An empty packet must not take the direct path, where dispatchMessage() reads its first byte;
    // assemble() skips it instead.
    if (n == 0)
        return false;
    const std::uint8_t first = bytes[0];
    // F1 23 is whole while F1 alone waits for its data byte. FA F8 is not whole, because cut()
    // makes two messages of it; F8 with bytes after it is, because cut() leaves such a record in
    // one piece.
    return first == 0xF0   ? bytes[n - 1] == 0xF7 // else it continues in the next packet
           : first == 0xF1 ? n >= 2
           : first == 0xF2 ? n >= 3
                           : n == 1 || first < 0xFA || first > 0xFC; // else cut after the realtime byte
}

} // namespace

// Records lie end to end without padding, so a header can start at any offset: a 3-byte message at
// 0 takes 13 bytes and the next header begins at 13. That is why stamps and lengths are copied
// with memcpy and not read through a cast pointer.
struct ZNMIDICommandListener::Buffer {
    std::array<std::uint8_t, kBufferSize> bytes{};

    std::int64_t stamp(std::size_t record) const
    {
        std::int64_t value = 0;
        std::memcpy(&value, bytes.data() + record, sizeof value);
        return value;
    }
    std::size_t length(std::size_t record) const
    {
        std::uint16_t value = 0;
        std::memcpy(&value, bytes.data() + record + 8, sizeof value);
        return value;
    }
    std::uint8_t* data(std::size_t record) { return bytes.data() + record + kHeader; }
    const std::uint8_t* data(std::size_t record) const { return bytes.data() + record + kHeader; }
    // The length is narrowed to 16 bits here. assemble() refuses longer records beforehand, and
    // cut() only passes on parts of those records.
    void setHeader(std::size_t record, std::int64_t stamp, std::size_t length)
    {
        const auto shortLength = static_cast<std::uint16_t>(length);
        std::memcpy(bytes.data() + record, &stamp, sizeof stamp);
        std::memcpy(bytes.data() + record + 8, &shortLength, sizeof shortLength);
    }
};

// F0 7F becomes "f0 7f (2 bytes)". The reserve counts three characters a byte and some room for
// the count; a longer text merely grows.
QString ZNStringFromMIDIPacket(std::span<const std::uint8_t> bytes)
{
    QString text;
    text.reserve(int(bytes.size()) * 3 + 12);
    for (std::uint8_t byte : bytes)
        text += QStringLiteral("%1 ").arg(byte, 2, 16, QLatin1Char('0'));
    text += QStringLiteral("(%1 bytes)").arg(bytes.size());
    return text;
}

// An empty now selects the host clock. The delegate is a plain pointer that is not owned and may
// be null, in which case lists are ignored.
ZNMIDICommandListener::ZNMIDICommandListener(ZNMIDICommandListenerDelegate* delegate, std::function<std::int64_t()> now)
    : m_delegate(delegate), m_now(now ? std::move(now) : std::function<std::int64_t()>(&HostClock::nowNanoseconds)),
      m_packets(std::make_unique<Buffer>()), m_messages(std::make_unique<Buffer>()), m_requiredBytes(kUnbounded)
{
}

// Defined here because unique_ptr can delete a Buffer only where that type is complete.
ZNMIDICommandListener::~ZNMIDICommandListener() = default;

// Rounds towards zero: 700 s with a project start of 100 s gives 600 / 256 = 2.34, cut to 2, so
// the base is 512 s.
void ZNMIDICommandListener::updateLastLocateTime(double seconds, double projectStartOffset)
{
    m_songPositionBase = std::trunc((seconds - projectStartOffset) / 256.0) * 256.0;
}

void ZNMIDICommandListener::readPacketList(std::span<const ZNMIDIPacket> packets, const void* context)
{
    if (!m_delegate)
        return;
    const ZNMIDIPacketListTerms terms = m_delegate->termsForPacketList(context);
    if (!terms.accept)
        return;
    // The clock is read before any work on the list, so the reported arrival does not include the
    // time spent in the handlers.
    const std::int64_t arrival = terms.arrivalTime ? m_now() : 0;
    if (packets.empty())
        return;
    // The common list, one packet that is one whole message with nothing half assembled before
    // it, needs neither assembly nor cutting: it is dispatched from the packet itself.
    const bool nothingPending = m_dataOffset == 0 && m_completedCount == 0 && !m_discardingSysEx;
    if (packets.size() == 1 && nothingPending && isWholeMessage(packets.front().bytes)) {
        dispatchMessage(packets.front(), terms, context);
    } else {
        // A list that ends inside a message reports nothing yet. Records completed before that
        // point stay in m_packets and go out, in order, with the list that finishes the message.
        if (!assemble(packets))
            return;
        cut();
        dispatch(terms, context);
    }
    if (terms.arrivalTime)
        m_delegate->didReceiveCommandAt(*this, arrival);
}

// m_writePosition stays where it is, so records already completed are kept and the next packet
// starts over at the dropped record's place.
void ZNMIDICommandListener::dropCurrentRecord(std::size_t bytes)
{
    qCWarning(lcPlayback, "MIDI input does not fit its buffer: %zu bytes dropped", bytes);
    m_dataOffset = 0;
    m_needsToCombine = false;
    m_requiredBytes = kUnbounded;
}

// Returns whether records are complete and nothing is left half assembled.
bool ZNMIDICommandListener::assemble(std::span<const ZNMIDIPacket> packets)
{
    Buffer& buffer = *m_packets;
    std::optional<std::size_t> earlier; // the last record completed in this list
    for (const ZNMIDIPacket& packet : packets) {
        if (packet.bytes.empty())
            continue;
        const std::uint8_t first = packet.bytes.front();
        const std::uint8_t last = packet.bytes.back();
        if (m_discardingSysEx) {
            // A new status byte begins a new message; data bytes still belong to the lost one.
            if (first < 0x80 || first == 0xF7) {
                // The packet that ends in F7 is still swallowed, but it closes the lost message,
                // so the packet after it is read normally.
                m_discardingSysEx = last != 0xF7;
                continue;
            }
            m_discardingSysEx = false;
        }
        // Only these three status bytes start a wait for more. With nothing awaited, a packet with
        // another first byte becomes a record at once; otherwise it continues the awaited message.
        // F2 10 leaves one byte required, and a following 20 completes the record with three.
        if (first == 0xF0) {
            m_needsToCombine = true;
            m_requiredBytes = kUnbounded;
        } else if (first == 0xF1) {
            m_needsToCombine = true;
            m_requiredBytes = 2;
        } else if (first == 0xF2) {
            m_needsToCombine = true;
            m_requiredBytes = 3;
        }

        const std::size_t record = m_writePosition;
        const std::size_t length = m_dataOffset + packet.bytes.size();
        // Checked before the copy, so nothing is written past the end. In an empty buffer the
        // 16-bit length is the tighter limit: 65535 bytes and the header take 65545 of the 68608
        // available.
        if (record + kHeader + length > kBufferSize || length > std::numeric_limits<std::uint16_t>::max()) {
            // Must be worked out before dropCurrentRecord() resets m_dataOffset, which tells
            // whether the message's first byte is in the buffer or in this packet. Only an
            // unclosed SysEx sets the discarding state.
            const bool openSysEx = (m_dataOffset ? buffer.data(record)[0] : first) == 0xF0 && last != 0xF7;
            dropCurrentRecord(length);
            m_discardingSysEx = openSysEx;
            continue;
        }
        std::memcpy(buffer.data(record) + m_dataOffset, packet.bytes.data(), packet.bytes.size());
        // Written again for each packet of the message, so the record ends up with the total
        // length and the stamp of its last packet.
        buffer.setHeader(record, packet.hostTime, length);
        m_dataOffset = length;
        m_requiredBytes -= std::int64_t(packet.bytes.size());
        if (m_needsToCombine && m_requiredBytes > 0 && last != 0xF7)
            continue;
        m_needsToCombine = false;
        m_requiredBytes = kUnbounded;

        // The same message twice in one list counts once.
        const bool duplicate = earlier && buffer.length(*earlier) >= length &&
                               std::memcmp(buffer.data(*earlier), buffer.data(record), length) == 0;
        // A duplicate does not move m_writePosition, so the next record overwrites it. Only the
        // last record kept is compared, stamps aside: F8, FA, F8 in separate packets stays three
        // records.
        if (!duplicate) {
            ++m_completedCount;
            earlier = record;
            m_writePosition = record + kHeader + length;
        }
        m_dataOffset = 0;
    }
    return m_completedCount > 0 && m_dataOffset == 0;
}

// Either the whole message is stored or none of it. The check is needed although the records
// fitted m_packets, since each message gets its own header: one record of 100 realtime bytes takes
// 110 bytes there but 1100 here.
bool ZNMIDICommandListener::appendMessage(std::int64_t stamp, std::span<const std::uint8_t> bytes)
{
    Buffer& buffer = *m_messages;
    if (m_messageEnd + kHeader + bytes.size() > kBufferSize) {
        qCWarning(lcPlayback, "MIDI messages do not fit their buffer: %zu bytes dropped", bytes.size());
        return false;
    }
    buffer.setHeader(m_messageEnd, stamp, bytes.size());
    std::memcpy(buffer.data(m_messageEnd), bytes.data(), bytes.size());
    m_messageEnd += kHeader + bytes.size();
    return true;
}

// Only a record that begins with FA, FB or FC is searched for further messages; the others are
// copied whole. Each message cut from a record carries that record's stamp.
void ZNMIDICommandListener::cut()
{
    const Buffer& packets = *m_packets;
    m_messageEnd = 0;
    std::size_t record = 0;
    for (std::size_t i = 0; i < m_completedCount; ++i) {
        const std::int64_t stamp = packets.stamp(record);
        const std::size_t length = packets.length(record);
        const std::span<const std::uint8_t> data(packets.data(record), length);
        record += kHeader + length;
        // Reading data[0] needs a record of at least one byte, which holds because assemble()
        // skips empty packets.
        const bool realtimeFirst = data[0] == 0xFA || data[0] == 0xFB || data[0] == 0xFC;
        if (!realtimeFirst || length < 2) {
            appendMessage(stamp, data);
            continue;
        }
        std::size_t at = 0;
        while (at < length) {
            const std::uint8_t status = data[at];
            std::size_t size = 0;
            if (status == 0xF0) {
                const auto end = std::find(data.begin() + std::ptrdiff_t(at) + 1, data.end(), std::uint8_t(0xF7));
                // The F7 belongs to the message when there is one; without it the message takes
                // the rest of the record. In FA F0 01 F7 F8 the search from index 1 finds F7 at 3,
                // so the size is 3 - 1 + 1 = 3 and F8 is read next.
                size = std::size_t(end - data.begin()) - at + (end == data.end() ? 0 : 1);
            } else if (status == 0xF1 || status == 0xF2) {
                size = status == 0xF1 ? 2 : 3;
                // A message cut short at the record's end is not passed on, so decoders do not see
                // a fragment; this ends the record, not the whole pass.
                if (at + size > length) {
                    qCWarning(lcPlayback) << "Packet length is out of bounds!";
                    break;
                }
            } else if (status == 0xF8 || status == 0xFA || status == 0xFB || status == 0xFC) {
                size = 1;
            } else {
                // Going on byte by byte finds the next known status: FA 90 3C 40 F8 yields FA and
                // F8.
                ++at; // begins no message of ours
                continue;
            }
            // A full buffer ends this record only; a shorter message from a later record may still
            // fit.
            if (!appendMessage(stamp, data.subspan(at, size)))
                break;
            at += size;
        }
    }
    // Starting again at offset 0 loses nothing, because assemble() returned true only with no
    // record half assembled.
    m_completedCount = 0;
    m_writePosition = 0;
}

// Each message is a view into m_messages, so its bytes hold only until the next cut() overwrites
// them; a delegate that needs them longer must copy them.
void ZNMIDICommandListener::dispatch(ZNMIDIPacketListTerms terms, const void* context)
{
    const Buffer& messages = *m_messages;
    for (std::size_t at = 0; at < m_messageEnd;) {
        const std::size_t length = messages.length(at);
        const ZNMIDIMessage message{messages.stamp(at), {messages.data(at), length}};
        at += kHeader + length;
        dispatchMessage(message, terms, context);
    }
    m_messageEnd = 0;
}

// The messages of a running host (clock, quarter frames, transport bytes) are handled here; the
// rarer ones, with their log lines, out of line, which keeps this path light.
void ZNMIDICommandListener::dispatchMessage(const ZNMIDIMessage& message, ZNMIDIPacketListTerms terms,
                                            const void* context)
{
    ZNMIDICommandListenerDelegate& delegate = *m_delegate;
    // Set before any handler runs, so that messageHostTime() answers for the message being
    // reported.
    m_messageHostTime = message.hostTime;
    switch (message.bytes[0]) {
    case 0xF1:
        // When the terms refuse quarter frames the decoder is not run either, so m_time and
        // completeTime() keep their values. Otherwise each valid piece is reported, not just the
        // one that completes a time.
        if (terms.quarterFrames && decodeQuarterFrame(message))
            delegate.handleQuarterFrameCommand(*this, m_time, context);
        return;
    case 0xF8:
        if (terms.latencySamples)
            delegate.addAutoDetectionLatencySample(*this, double(m_now() - message.hostTime) / 1e6, context);
        return;
    case 0xFA:
        delegate.handleStartCommand(*this, context);
        return;
    case 0xFB:
        delegate.handleContinueCommand(*this, context);
        return;
    case 0xFC:
        delegate.handleStopCommand(*this, context);
        return;
    case 0xF0:
        dispatchSystemExclusive(message, context);
        return;
    case 0xF2:
        dispatchSongPosition(message, context);
        return;
    default:
        dispatchOther(message, context);
        return;
    }
}

void ZNMIDICommandListener::dispatchSystemExclusive(const ZNMIDIMessage& message, const void* context)
{
    const std::span<const std::uint8_t> bytes = message.bytes;
    if (bytes.size() == 6)
        return; // machine-control commands to us (play, stop): we are the one who sends them
    // The size is tested first because a shorter message has no fifth byte. A locate that fails to
    // decode has already been logged by decodeFullTimeCode(), hence the return without a further
    // line.
    if (bytes.size() > 4 && bytes[4] == 0x44) {
        if (decodeFullTimeCode(message))
            m_delegate->handleLocateCommand(*this, m_time, context);
        return;
    }
    qCInfo(lcPlayback).noquote() << "*** Unrecognisable MMC code:" << ZNStringFromMIDIPacket(bytes);
}

// songPositionInSeconds() marks a malformed message with NaN, so the delegate is not given a
// position for it.
void ZNMIDICommandListener::dispatchSongPosition(const ZNMIDIMessage& message, const void* context)
{
    const double seconds = songPositionInSeconds(message);
    if (std::isnan(seconds))
        qCWarning(lcPlayback) << "Invalid or wrong song postion packet!";
    else
        m_delegate->handleSongPosition(*this, seconds, context);
}

void ZNMIDICommandListener::dispatchOther(const ZNMIDIMessage& message, const void* context)
{
    const std::optional<bool> handled = m_delegate->handleOtherCommand(*this, message, context);
    // Both nullopt and false leave the bytes in the log; only true passes silently.
    if (!handled) {
        qCInfo(lcPlayback).noquote() << "Unrecognised MIDI packet data:" << ZNStringFromMIDIPacket(message.bytes);
    } else if (!*handled) {
        qCInfo(lcPlayback) << "Get a MIDI message but unrecognizable!";
        qCInfo(lcPlayback).noquote() << ZNStringFromMIDIPacket(message.bytes);
    }
}

// Returns whether the piece was valid, not whether the time is complete. The data byte holds the
// piece number in its upper half and four bits of a field in its lower half, low part first: 25
// then 32 give seconds 5 | (2 << 4) = 37.
bool ZNMIDICommandListener::decodeQuarterFrame(const ZNMIDIMessage& message)
{
    const std::span<const std::uint8_t> bytes = message.bytes;
    // A quarter frame may carry a clock byte along.
    if (!(bytes.size() == 2 || (bytes.size() == 3 && bytes[2] == 0xF8))) {
        qCWarning(lcPlayback) << "Unrecognized Quarter Frame Message";
        return false;
    }
    const std::uint8_t data = bytes[1];
    if (data >= 0x80) {
        // Not a data byte: reporting it would hand on a time made complete by something else
        // (a locate) as if a quarter frame had just completed it.
        qCWarning(lcPlayback) << "Unrecognized Quarter Frame Message";
        return false;
    }
    const std::int64_t nibble = data & 0x0F;
    // The low piece goes to m_partial only, and the field reaches m_time with its high piece, so
    // m_time does not show a field with half its bits replaced.
    switch (data >> 4) {
    case 0:
        m_partial.frames = nibble;
        break;
    case 1:
        m_partial.frames |= (nibble & 1) << 4;
        m_time.frames = m_partial.frames;
        break;
    case 2:
        m_partial.seconds = nibble;
        break;
    case 3:
        m_partial.seconds |= (nibble & 3) << 4;
        m_time.seconds = m_partial.seconds;
        break;
    case 4:
        m_partial.minutes = nibble;
        break;
    case 5:
        m_partial.minutes |= (nibble & 3) << 4;
        m_time.minutes = m_partial.minutes;
        break;
    case 6:
        m_partial.hours = nibble;
        break;
    default: { // 7; its rate bits are not used
        // Only the lowest bit belongs to the hours: a low piece of 5 followed by the byte 73 gives
        // 5 | (1 << 4) = 21.
        m_partial.hours |= (nibble & 1) << 4;
        m_time.hours = m_partial.hours;
        m_completeTime = true;
        noteArrival(message);
        return true;
    }
    }
    // Pieces 0 to 6 belong to a time still being sent, so completeTime() is false until piece 7 or
    // a locate arrives.
    m_completeTime = false;
    return true;
}

// On failure m_time is left untouched. For F0 7F 7F 06 44 06 01 21 03 25 0A 00 F7 the mask turns
// the hour byte 21 into 1, and the result is 1 h, 3 min, 37 s, frame 10.
bool ZNMIDICommandListener::decodeFullTimeCode(const ZNMIDIMessage& message)
{
    const std::span<const std::uint8_t> b = message.bytes;
    const std::size_t n = b.size();
    if (n != 13 || b[1] != 0x7F || b[3] != 0x06 || b[4] != 0x44 || b[12] != 0xF7) {
        // Gives 0 past the end, so the log line can name fixed positions for a message of any
        // length.
        auto at = [&](std::size_t i) { return i < n ? b[i] : 0; };
        qCWarning(lcPlayback, "Unrecognized SysEx MIDI Code(%d%d%d%d%d) %02X %02X %02X %02X %02X %02X ... (len=%d)",
                  n == 10, at(1) == 0x7F, at(3) == 1, at(4) == 1, at(9) == 0xF7, at(0), at(1), at(2), at(3), at(4),
                  at(5), int(n));
        return false;
    }
    m_time.hours = b[7] & 0x1F;
    m_time.minutes = b[8];
    m_time.seconds = b[9];
    m_time.frames = b[10] & 0x1F;
    m_time.subFrames = b[11];
    // Quarter frames that resume with a high piece are then combined with the located time and not
    // with bits left from an older one.
    m_partial.hours = m_time.hours;
    m_partial.minutes = m_time.minutes;
    m_partial.seconds = m_time.seconds;
    m_partial.frames = m_time.frames;
    m_completeTime = true;
    noteArrival(message); // a complete time is never left with the stamp of an older one
    return true;
}

void ZNMIDICommandListener::noteArrival(const ZNMIDIMessage& message)
{
    const std::int64_t now = m_now();
    const std::int64_t stamp = message.hostTime;
    // With the clock at 10 s, stamps from 9 s to 11 s are kept, and one of 8.5 s is replaced by 10
    // s. The test for 0 is separate because 0 would lie inside the window while the clock is below
    // one second.
    const bool believable = stamp != 0 && stamp <= now + kNanosecondsPerSecond && stamp >= now - kNanosecondsPerSecond;
    m_quarterFrameArrivedHostTime = believable ? stamp : now;
}

double ZNMIDICommandListener::songPositionInSeconds(const ZNMIDIMessage& message) const
{
    const std::span<const std::uint8_t> b = message.bytes;
    if (b.size() != 3) {
        qCWarning(lcPlayback, "Invalid Song position with length=%u", unsigned(b.size()));
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Sixteenth notes, each taken as 0.125 s (120 beats per minute).
    const int sixteenths = ((b[2] & 0x7F) << 7) | (b[1] & 0x7F);
    // The low seven bits come first: F2 08 01 is (1 << 7) | 8 = 136 sixteenths, or 17 s, and with
    // a base of 512 s the result is 529 s. The largest count, 16383, lies 2047.875 s past the
    // base.
    return sixteenths * 0.5 * 0.25 + m_songPositionBase.load();
}

} // namespace zn
