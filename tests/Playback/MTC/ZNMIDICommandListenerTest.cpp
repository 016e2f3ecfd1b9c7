/*
 * Feeds hand-built MIDI packet lists to a listener and compares the calls a recording delegate
 * collects, together with the listener's own state and the lines it logs. One delegate and one
 * listener with a frozen clock live for a whole test, so half-received messages, the last locate
 * and the delegate's switches carry over from list to list. The later tests hand packets straight
 * to the listener to fill its buffers past their limit.
 */
#include "Playback/MTC/ZNMIDICommandListener.h"

#include "MIDITestSupport.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zn;
using namespace zn::test;

namespace {

constexpr std::int64_t kNow = 50'000'000'000; // the listener's clock in these tests, ns

class MIDIListenerTest : public ::testing::Test {
protected:
    RecordingDelegate delegate;
    ZNMIDICommandListener listener{&delegate, [] { return kNow; }};

    // Clears the recorded calls first, so the result holds only what this list caused. The
    // delegate's other fields, such as passes, keep their values.
    QStringList read(const PacketList& list)
    {
        delegate.calls.clear();
        list.readBy(listener);
        return delegate.calls;
    }
};

TEST_F(MIDIListenerTest, QuarterFramesCompleteTheTimeCodeOnlyOnPieceSeven)
{
    // 01:02:03:04; piece 7 carries each rate code in turn, none of which matters.
    for (std::uint8_t last : {0x70, 0x72, 0x74, 0x76}) {
        SCOPED_TRACE(last);
        QStringList calls;
        // The high digit is the piece number and the low digit carries bits of the time, low half
        // first: 0x04 and 0x10 give frame 4, 0x23 and 0x30 second 3, 0x42 and 0x50 minute 2, 0x61
        // and the last piece hour 1.
        for (std::uint8_t data : {0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61})
            calls += read(PacketList().add({0xF1, data}, kNow - 300));
        // From the second round on, the time was complete before these seven pieces, so this also
        // shows that they cleared it.
        EXPECT_FALSE(listener.completeTime());
        calls += read(PacketList().add({0xF1, last}, kNow - 300));
        EXPECT_EQ(calls, QStringList({"qf", "qf", "qf", "qf", "qf", "qf", "qf",
                                      QStringLiteral("qf 1:2:3:4.0 complete @%1").arg(kNow - 300)}));
    }
    // The next piece 0 makes it incomplete again.
    EXPECT_EQ(read(PacketList().add({0xF1, 0x05})), QStringList({"qf"}));
    EXPECT_FALSE(listener.completeTime());
}

TEST_F(MIDIListenerTest, UnbelievableQuarterFrameStampsTakeTheClock)
{
    struct Case {
        std::int64_t stamp;
        std::int64_t expected;
    };
    // With the clock at 50 s, a stamp of 49 s is kept, while one a nanosecond earlier, or one a
    // nanosecond past 51 s, is replaced by the clock.
    const Case cases[] = {
        {kNow - 1'000'000'000, kNow - 1'000'000'000}, // exactly one second old is still believed
        {kNow - 1'000'000'001, kNow},
        {kNow + 1'000'000'001, kNow},
        {0, kNow}, // no stamp
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        read(PacketList().add({0xF1, 0x70}, c.stamp));
        EXPECT_EQ(listener.quarterFrameArrivedHostTime(), c.expected);
    }
}

// A locate completes the time with its own arrival; a quarter frame whose data is no data byte
// must not then report that time as if it had just completed it.
TEST_F(MIDIListenerTest, LocateStampsItsArrivalAndAQuarterFrameWithoutDataIsIgnored)
{
    struct Case {
        std::int64_t locateStamp;
        std::int64_t arrival;
    };
    const Case cases[] = {{kNow - 500, kNow - 500}, {0, kNow}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locateStamp);
        read(PacketList().add({0xF1, 0x70}, kNow - 700)); // an older complete time
        // Byte 0x21 is hour 1 with rate bits on top, and the 0x05 before F7 is the sub-frame. The
        // older arrival, kNow - 700, must give way to the locate's.
        read(PacketList().add({0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x21, 0x02, 0x03, 0x04, 0x05, 0xF7},
                              c.locateStamp));
        EXPECT_TRUE(listener.completeTime());
        EXPECT_EQ(listener.quarterFrameArrivedHostTime(), c.arrival);
        // Each F1 is followed by a byte of 0x80 or more, which cannot be a piece. The clock byte
        // in the third list makes no call either, as no latency test is on.
        for (const PacketList& bad :
             {PacketList().add({0xF1, 0x80}), PacketList().add({0xF1, 0xF7}), PacketList().add({0xF1, 0x9F, 0xF8})}) {
            LogCapture log;
            EXPECT_EQ(read(bad), QStringList());
            EXPECT_TRUE(log.contains(QStringLiteral("Unrecognized Quarter Frame Message")));
        }
        EXPECT_EQ(delegate.text(listener.timeCode()), QStringLiteral("1:2:3:4.5"));
    }
}

TEST_F(MIDIListenerTest, DispatchesEachKindOfMessage)
{
    struct Case {
        const char* what;
        PacketList list;
        QStringList calls;
        const char* log; // a line that must be written, or null for none at all
    };
    // The locate reports its stamp of 77 as it came, although a quarter frame that old takes the
    // clock. In the song position 0x10 is the low seven bits: 16 sixteenth notes make 2 seconds,
    // as at 120 quarter notes a minute. A message cut short behind a start in the same packet is
    // dropped and the start still goes out, whereas a packet with a lone F1 waits for the next
    // list.
    const std::vector<Case> cases = {
        {"locate: rate bits of the hour byte dropped",
         PacketList().add({0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x21, 0x02, 0x03, 0x04, 0x05, 0xF7}, 77),
         {"locate 1:2:3:4.5 @77"},
         nullptr},
        {"full-frame time code is only logged",
         PacketList().add({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7}),
         {},
         "*** Unrecognisable MMC code: f0 7f 7f 01 01 21 02 03 04 f7 (10 bytes)"},
        {"machine-control play to us is ignored silently",
         PacketList().add({0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}),
         {},
         nullptr},
        {"song position", PacketList().add({0xF2, 0x10, 0x00}), {"spp 2"}, nullptr},
        {"a continue and a quarter frame in one packet",
         PacketList().add({0xFB, 0xF1, 0x25}),
         {"continue", "qf"},
         nullptr},
        {"start and stop", PacketList().add({0xFA}).add({0xFC}), {"start", "stop"}, nullptr},
        {"a song position cut short at the record's end",
         PacketList().add({0xFA, 0xF2, 0x10}),
         {"start"},
         "Packet length is out of bounds!"},
        {"a quarter frame cut short at the record's end",
         PacketList().add({0xFC, 0xF1}),
         {"stop"},
         "Packet length is out of bounds!"},
        {"a byte that begins no message is stepped over",
         PacketList().add({0xFA, 0x42, 0xFC}),
         {"start", "stop"},
         nullptr},
        {"a note goes to the delegate",
         PacketList().add({0x90, 0x3C, 0x63}),
         {"other 90 3c 63 (3 bytes)"},
         "Get a MIDI message but unrecognizable!"},
        {"a locate of the wrong length",
         PacketList().add({0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x00, 0xF7}),
         {},
         "Unrecognized SysEx MIDI Code"},
        {"a song position of the wrong length",
         PacketList().add({0xF2, 0x10, 0x00, 0x00}),
         {},
         "Invalid or wrong song postion packet!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_EQ(read(c.list), c.calls);
        if (c.log)
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.log))) << log.text().toStdString();
        else
            EXPECT_TRUE(log.lines().isEmpty()) << log.text().toStdString();
    }
}

// The base is the whole 256-second blocks in the last locate less its offset: 300 gives 256, and
// the message's 2 seconds make 258. For -300, cutting toward zero gives -256 and so -254; rounding
// down would give -510.
TEST_F(MIDIListenerTest, SongPositionCountsFromTheLastLocateCutTo256Seconds)
{
    const PacketList spp = PacketList().add({0xF2, 0x10, 0x00});
    EXPECT_EQ(read(spp), QStringList({"spp 2"}));
    listener.updateLastLocateTime(300.0, 0.0);
    EXPECT_EQ(read(spp), QStringList({"spp 258"}));
    listener.updateLastLocateTime(3900.0, 3600.0); // the offset is taken off first
    EXPECT_EQ(read(spp), QStringList({"spp 258"}));
    listener.updateLastLocateTime(-300.0, 0.0); // toward zero
    EXPECT_EQ(read(spp), QStringList({"spp -254"}));
}

TEST_F(MIDIListenerTest, MessageSplitOverTwoListsComesWithTheLaterStamp)
{
    // These are seven bytes of a thirteen-byte locate. The delegate hears nothing yet, and passes
    // stays 0, so an unfinished message alone does not count as one.
    EXPECT_TRUE(read(PacketList().add({0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01}, 10)).isEmpty());
    EXPECT_EQ(delegate.passes, 0);
    EXPECT_EQ(read(PacketList().add({0x00, 0x00, 0x00, 0x00, 0x00, 0xF7}, 20)), QStringList({"locate 0:0:0:0.0 @20"}));
    // A quarter frame split byte by byte is put together too.
    EXPECT_TRUE(read(PacketList().add({0xF1})).isEmpty());
    EXPECT_EQ(read(PacketList().add({0x70})), QStringList({QStringLiteral("qf 0:0:0:0.0 complete @%1").arg(kNow)}));
}

// Samples are ages in milliseconds: 3,000,000 ns before the clock gives 3. Within one list the
// second packet is taken as a copy and the first stamp counts; in two lists both count, so the
// comparison must not outlast a list.
TEST_F(MIDIListenerTest, TheSameMessageTwiceInOneListCountsOnce)
{
    delegate.latencyTest = true;
    EXPECT_EQ(read(PacketList().add({0xF8}, kNow - 3'000'000).add({0xF8}, kNow - 2'000'000)),
              QStringList({"sample 3"}));
    EXPECT_EQ(read(PacketList().add({0xF8}, kNow - 3'000'000)) + read(PacketList().add({0xF8}, kNow - 2'000'000)),
              QStringList({"sample 3", "sample 2"}));
    delegate.latencyTest = false;
    EXPECT_TRUE(read(PacketList().add({0xF8})).isEmpty());
}

// While suspended or not accepting, a list is dropped before it counts as a pass. With spp on, the
// list is read and the quarter frame in it makes no call, while a start still arrives.
TEST_F(MIDIListenerTest, GatesDropWholeLists)
{
    const PacketList start = PacketList().add({0xFA});
    delegate.suspended = true;
    EXPECT_TRUE(read(start).isEmpty());
    delegate.suspended = false;
    delegate.accept = false;
    EXPECT_TRUE(read(start).isEmpty());
    delegate.accept = true;
    delegate.spp = true;
    EXPECT_TRUE(read(PacketList().add({0xF1, 0x70})).isEmpty());
    EXPECT_EQ(read(start), QStringList({"start"}));
    EXPECT_EQ(delegate.passes, 2); // the list of the quarter frame was read
}

TEST_F(MIDIListenerTest, DelegateWithoutOtherMessagesGetsThemLogged)
{
    delegate.handlesOther = std::nullopt;
    LogCapture log;
    read(PacketList().add({0x90, 0x3C, 0x64}));
    EXPECT_TRUE(log.contains(QStringLiteral("Unrecognised MIDI packet data: 90 3c 64 (3 bytes)")));
}

TEST_F(MIDIListenerTest, EndlessSysExIsDroppedOnceAndReadingGoesOn)
{
    LogCapture log;
    read(PacketList().add({0xF0, 0x00, 0x20}));
    // 0x11 is below 0x80, so each chunk continues the SysEx and none ends it.
    const std::vector<std::uint8_t> chunk(200, 0x11);
    for (int i = 0; i < 400; ++i) { // 80,000 bytes: more than a buffer holds
        const ZNMIDIPacket packet{1, chunk};
        listener.readPacketList({&packet, 1}, nullptr);
    }
    EXPECT_TRUE(delegate.calls.isEmpty());
    // The listener must remember that it is dropping: chunks after the overflow are swallowed
    // without a second line, until the F7 below ends the message.
    EXPECT_EQ(log.text().count(QStringLiteral("does not fit")), 1) << log.text().toStdString();
    // Its end is dropped with it; the next message is read as usual.
    EXPECT_TRUE(read(PacketList().add({0x11, 0x11, 0xF7})).isEmpty());
    EXPECT_EQ(read(PacketList().add({0xFA})), QStringList({"start"}));
}

TEST_F(MIDIListenerTest, CuttingMoreMessagesThanFitDropsTheRest)
{
    // One packet of a start and 7,000 clock bytes: each message takes a ten-byte header.
    std::vector<std::uint8_t> bytes(7001, 0xF8);
    bytes[0] = 0xFA;
    delegate.latencyTest = true;
    LogCapture log;
    const ZNMIDIPacket packet{kNow, bytes};
    listener.readPacketList({&packet, 1}, nullptr);
    EXPECT_EQ(delegate.calls.first(), QStringLiteral("start"));
    // With its header a one-byte message takes 11 bytes, so 7,001 of them would need 77,011; the
    // division leaves out one that fits only in part. Clock bytes inside one packet each count,
    // unlike equal packets in one list.
    EXPECT_EQ(delegate.calls.size(), ZNMIDICommandListener::kBufferSize / 11);
    EXPECT_TRUE(log.contains(QStringLiteral("MIDI messages do not fit their buffer")));
    EXPECT_EQ(read(PacketList().add({0xFC})), QStringList({"stop"}));
}

TEST_F(MIDIListenerTest, AssemblyOverflowKeepsEarlierMessages)
{
    // Completed records wait behind a half-assembled one that never ends, until it is dropped.
    PacketList list;
    list.add({0xFA}).add({0xF0, 0x01});
    read(list);
    const std::vector<std::uint8_t> chunk(1000, 0x22);
    LogCapture log;
    // The packets go to readPacketList directly because read would clear the start recorded so
    // far.
    for (int i = 0; i < 80; ++i) {
        const ZNMIDIPacket packet{1, chunk};
        listener.readPacketList({&packet, 1}, nullptr);
    }
    EXPECT_EQ(delegate.calls, QStringList({"start"}));
    EXPECT_TRUE(log.contains(QStringLiteral("does not fit")));
    EXPECT_EQ(read(PacketList().add({0xFC})), QStringList({"stop"}));
}

} // namespace
