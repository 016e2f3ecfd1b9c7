/*
 * Feeds hand-written packets to the command listener and turns what it reports into lines of text.
 * A test adds packets to a list and has the listener read them; the listener asks the delegate for
 * its terms and then calls the handlers, which append to one list in order. The terms are worked
 * out from public switches at each request, so a test can change them between two lists.
 */
#pragma once

// A delegate that writes down every report of the listener, and packet-list builders.

#include "Playback/MTC/ZNMIDICommandListener.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zn::test {

// The bytes and stamps grow together in add, so one index names the same packet in both. Fill it
// through add only, or packets would pair a packet with the wrong stamp.
struct PacketList {
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<std::int64_t> stamps;

    PacketList& add(std::initializer_list<std::uint8_t> data, std::int64_t stamp = 1000)
    {
        bytes.emplace_back(data);
        stamps.push_back(stamp);
        return *this;
    }
    std::vector<ZNMIDIPacket> packets() const
    {
        std::vector<ZNMIDIPacket> list;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            list.push_back({stamps[i], bytes[i]});
        return list;
    }
    void readBy(ZNMIDICommandListener& listener, const void* context = nullptr) const
    {
        // The list is a local that lasts for the whole call, so the listener reads from storage
        // that is still there.
        const std::vector<ZNMIDIPacket> list = packets();
        listener.readPacketList(list, context);
    }
};

// Each report as a line such as "locate 1:2:3:4.5 @77" or "start".
class RecordingDelegate : public ZNMIDICommandListenerDelegate {
public:
    ZNMIDIPacketListTerms termsForPacketList(const void*) override
    {
        // Either accept or suspended is enough to refuse a list, and spp turns quarter frames off.
        return {
            .accept = accept && !suspended, .quarterFrames = !spp, .latencySamples = latencyTest, .arrivalTime = true};
    }
    void handleLocateCommand(ZNMIDICommandListener& l, const ZNMIDITimeCode& t, const void*) override
    {
        calls << QStringLiteral("locate %1 @%2").arg(text(t)).arg(l.messageHostTime());
    }
    void handleQuarterFrameCommand(ZNMIDICommandListener& l, const ZNMIDITimeCode& t, const void*) override
    {
        // The time is printed only once the listener calls it complete; before that the line is a
        // bare "qf", as the pieces so far do not make a time.
        calls << (l.completeTime()
                      ? QStringLiteral("qf %1 complete @%2").arg(text(t)).arg(l.quarterFrameArrivedHostTime())
                      : QStringLiteral("qf"));
    }
    void handleStartCommand(ZNMIDICommandListener&, const void*) override { calls << QStringLiteral("start"); }
    void handleStopCommand(ZNMIDICommandListener&, const void*) override { calls << QStringLiteral("stop"); }
    void handleContinueCommand(ZNMIDICommandListener&, const void*) override { calls << QStringLiteral("continue"); }
    std::optional<bool> handleOtherCommand(ZNMIDICommandListener&, const ZNMIDIMessage& m, const void*) override
    {
        calls << QStringLiteral("other %1").arg(ZNStringFromMIDIPacket(m.bytes));
        return handlesOther;
    }
    // Counted apart, so that these reports do not mix with the lines of calls.
    void didReceiveCommandAt(ZNMIDICommandListener&, std::int64_t) override { ++passes; }
    void addAutoDetectionLatencySample(ZNMIDICommandListener&, double ms, const void*) override
    {
        calls << QStringLiteral("sample %1").arg(ms);
    }
    void handleSongPosition(ZNMIDICommandListener&, double seconds, const void*) override
    {
        calls << QStringLiteral("spp %1").arg(seconds);
    }

    static QString text(const ZNMIDITimeCode& t)
    {
        // Numbers are not padded: 01:02:03:04 with no subframes reads "1:2:3:4.0".
        return QStringLiteral("%1:%2:%3:%4.%5")
            .arg(t.hours)
            .arg(t.minutes)
            .arg(t.seconds)
            .arg(t.frames)
            .arg(t.subFrames);
    }
    QStringList calls;
    int passes = 0;
    bool accept = true;
    bool suspended = false;
    bool spp = false;
    bool latencyTest = false;
    // Returned as the answer to each other command; as an optional it can also be set empty, so a
    // test has three answers to choose from.
    std::optional<bool> handlesOther = false;
};

} // namespace zn::test
