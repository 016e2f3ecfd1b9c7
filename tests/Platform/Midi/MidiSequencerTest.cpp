/*
 * Runs MIDI input and output clients against the machine's real ALSA sequencer and checks what
 * other programs would see and receive. Input clients deliver packets through a callback into an
 * inbox, where the test thread waits on a condition variable until enough have come. One test
 * looks at which ports are listed publicly; the other sends messages in both directions between a
 * listener and a pretend host. Machines without a sequencer skip the tests.
 */
#include "Platform/Midi/MidiSequencer.h"

#include "Platform/AppPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace zn;

namespace {

// Packets a client received, for the test thread to wait on.
struct Inbox {
    // Held by the callback while it adds packets and by waitFor while it counts them.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> packets;
    // Runs parallel to packets: entry i is the context that came with packet i.
    std::vector<const void*> contexts;

    // The callback keeps a pointer to this inbox, so the inbox has to outlive the client that uses
    // it. The tests declare the inbox first, and it is therefore destroyed last.
    MidiInputClient::Callbacks callbacks()
    {
        return {[this](std::span<const MidiPacket> list, const void* context) {
                    std::lock_guard lock(mutex);
                    for (const MidiPacket& p : list) {
                        // The bytes are copied, so they can still be read after the callback has
                        // returned.
                        packets.emplace_back(p.hostTime, std::vector<std::uint8_t>(p.bytes.begin(), p.bytes.end()));
                        contexts.push_back(context);
                    }
                    arrived.notify_all();
                },
                {}};
    }
    // Returns false if fewer than count packets have come after five seconds. The count is tested
    // before waiting, so packets that arrived earlier are not missed.
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return packets.size() >= count; });
    }
};

class MidiSequencerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!MidiSequencer::isAvailable())
            GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq) on this machine";
    }
};

TEST_F(MidiSequencerTest, NamesTheListenerPortsAndKeepsTheInputPrivate)
{
    Inbox inbox;
    auto listener = MidiInputClient::open(QStringLiteral("Zarnel_MTC"), QStringLiteral("Zarnel MIDI Listen"),
                                          QStringLiteral("Zarnel MIDI Input"), inbox.callbacks());
    ASSERT_TRUE(listener.has_value()) << listener.error().message.toStdString();
    bool listed = false;
    bool inputListed = false;
    for (const MidiPortInfo& port : MidiSequencer::destinations()) {
        // Name and address must match on the same port, since another program could be using the
        // same name.
        listed =
            listed || (port.name == QStringLiteral("Zarnel MIDI Listen") && port.address == (*listener)->destination());
        inputListed = inputListed || port.address == (*listener)->inputPort();
    }
    EXPECT_TRUE(listed) << "others may send to the destination";
    EXPECT_FALSE(inputListed) << "others may not subscribe to the input port";
}

TEST_F(MidiSequencerTest, HostSendsTimeCodeAndReceivesALocate)
{
    Inbox ours;
    Inbox host;
    auto listener = MidiInputClient::open(QStringLiteral("Zarnel_MTC"), QStringLiteral("Zarnel MIDI Listen"),
                                          QStringLiteral("Zarnel MIDI Input"), ours.callbacks());
    ASSERT_TRUE(listener.has_value()) << listener.error().message.toStdString();
    auto hostIn = MidiInputClient::open(QStringLiteral("Test host"), QStringLiteral("Test host in"),
                                        QStringLiteral("Test host private"), host.callbacks());
    ASSERT_TRUE(hostIn.has_value());
    auto hostOut = MidiOutputClient::open(QStringLiteral("Test host sender"), QStringLiteral("Test host out"));
    ASSERT_TRUE(hostOut.has_value());
    auto locate =
        MidiOutputClient::open(QStringLiteral("Zarnel MIDI locate"), QStringLiteral("Zarnel MIDI locate port"));
    ASSERT_TRUE(locate.has_value());

    // The host's time code to our destination, stamped on arrival.
    const std::int64_t before = HostClock::nowNanoseconds();
    // The high digit of the data byte runs from 0 to 7, one message for each piece of a complete
    // time code.
    for (std::uint8_t data : {0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72}) {
        const std::uint8_t bytes[] = {0xF1, data};
        ASSERT_EQ((*hostOut)->send((*listener)->destination(), bytes), 0);
    }
    // Nothing may be read from the inbox before all eight packets are in, or the indexing below
    // would run past the end.
    ASSERT_TRUE(ours.waitFor(8));
    const std::int64_t after = HostClock::nowNanoseconds();
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(ours.packets[i].second.size(), 2u);
        // Times are in nanoseconds, so the stamps may lie up to 5 ms outside the interval measured
        // around sending.
        EXPECT_GE(ours.packets[i].first, before - 5'000'000);
        EXPECT_LE(ours.packets[i].first, after + 5'000'000);
        // These packets were sent straight to the destination and came through no connected
        // source, so they carry no context.
        EXPECT_EQ(ours.contexts[i], nullptr);
    }

    // Our locate to the host, whole.
    const std::uint8_t locateBytes[] = {0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x21, 0x02, 0x03, 0x04, 0x00, 0xF7};
    ASSERT_EQ((*locate)->send((*hostIn)->destination(), locateBytes), 0);
    ASSERT_TRUE(host.waitFor(1));
    // The packets are joined in order of arrival, so the check is about the bytes and not about
    // how they were divided.
    std::vector<std::uint8_t> received;
    for (const auto& packet : host.packets)
        received.insert(received.end(), packet.second.begin(), packet.second.end());
    EXPECT_EQ(received, std::vector<std::uint8_t>(std::begin(locateBytes), std::end(locateBytes)));

    // A source connected to the input port reports its slot as the context.
    (*listener)->connectSources();
    const auto sources = (*listener)->sources();
    // How many sources there are depends on the machine, so just the upper limit can be checked.
    EXPECT_LE(sources.size(), std::size_t(MidiInputClient::kMaxSources));
    // A default address leads to no port, and the failure comes back as a negative errno value,
    // where success is 0.
    EXPECT_EQ((*locate)->send({}, locateBytes), -ENXIO);
}

} // namespace
