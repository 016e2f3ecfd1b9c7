/*
 * Stands in for both ends of the external link: the MIDI endpoints it opens and the project
 * document it drives. What the link sends or opens lands in plain public fields, and what a test
 * wants the link to meet is set in others. Incoming bytes go the other way, through the handler
 * that the link handed over when it opened its input. The document fake turns nearly each command
 * into a line of text, so a test can compare a whole sequence at once.
 */
#pragma once

// The MIDI endpoints and the project document as the external link sees them, recording what
// they were asked.

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Playback/MTC/ZNMIDIConfigurator.h"
#include "Playback/ZNExternalApplicationDocument.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace zn::test {

class FakeMIDIEndpoints final : public ZNMIDIEndpoints {
public:
    // Holds no state of its own: bytes and destination go to the owning fake, which must outlive
    // it and keeps them after the output is gone.
    class Output final : public ZNMIDIOutput {
    public:
        explicit Output(FakeMIDIEndpoints& owner) : m_owner(owner) { }
        int send(std::span<const std::uint8_t> bytes) override
        {
            m_owner.sent.emplace_back(bytes.begin(), bytes.end());
            return m_owner.sendStatus;
        }
        void setDestinationAtIndex(qsizetype index) override { m_owner.destinationIndex = index; }

    private:
        FakeMIDIEndpoints& m_owner;
    };
    class Input final : public ZNMIDIInputConnection {
    public:
        explicit Input(FakeMIDIEndpoints& owner) : m_owner(owner) { }
        // Closing the input drops the handler, so a later receive does nothing. An old input must
        // be gone before a new one is made, or its destructor would clear the new handler.
        ~Input() override { m_owner.handler = {}; }
        void reconnectSources() override { ++m_owner.reconnections; }

    private:
        FakeMIDIEndpoints& m_owner;
    };

    std::optional<QString> unavailableReason() const override { return unavailable; }
    QStringList destinationNames() override { return destinations; }
    std::unique_ptr<ZNMIDIOutput> createOutput(const QString& client, const QString& port, qsizetype index) override
    {
        // The attempt is noted before failOutput is looked at, so a refused output still shows up
        // in the list.
        created << QStringLiteral("output %1/%2 -> %3").arg(client, port).arg(index);
        destinationIndex = index;
        return failOutput ? nullptr : std::make_unique<Output>(*this);
    }
    std::unique_ptr<ZNMIDIInputConnection> createInput(const QString& client, const QString& listener,
                                                       const QString& inPort, ZNMIDIInputHandler h) override
    {
        created << QStringLiteral("input %1/%2/%3").arg(client, listener, inPort);
        if (failInput)
            return nullptr;
        handler = std::move(h);
        return std::make_unique<Input>(*this);
    }

    // The reading thread's part: one packet list to the listener.
    void receive(std::initializer_list<std::uint8_t> bytes, std::int64_t stamp)
    {
        const std::vector<std::uint8_t> data(bytes);
        const MidiPacket packet{stamp, data};
        // The handler runs on the caller's thread before receive returns. What it queues for the
        // main thread shows only once events are drained.
        if (handler.packets)
            handler.packets({&packet, 1}, nullptr);
    }

    std::optional<QString> unavailable;
    QStringList destinations{QStringLiteral("Midi Through Port-0"), QStringLiteral("ZN & PT")};
    bool failOutput = false;
    bool failInput = false;
    int sendStatus = 0;
    qsizetype destinationIndex = -1; // where the output sends
    QStringList created;
    std::vector<std::vector<std::uint8_t>> sent;
    ZNMIDIInputHandler handler;
    int reconnections = 0;
};

// Times are printed with at most six significant digits, so a rounding error in the last bits of
// 10.26 does not upset a text comparison.
class FakeLinkDocument final : public ZNExternalApplicationDocument {
public:
    bool chaseExternalTimeCode() const override { return chase; }
    std::shared_ptr<ZNTimeCodeOption> projectTimeCodeOption() const override { return option; }
    double masterStartOffsetTime() const override { return masterOffset; }
    void handleMIDIStartCommand() override { calls << QStringLiteral("start"); }
    void handleMIDIContinueCommand() override { calls << QStringLiteral("continue"); }
    void handleMIDIStopCommand() override { calls << QStringLiteral("stop"); }
    void handleMIDILocateCommandWithTime(double t) override { calls << QStringLiteral("locate %1").arg(t); }
    void handleMIDISongPositionCommand(double t) override { calls << QStringLiteral("spp %1").arg(t); }
    void handleMIDIQuarterFrameCommandWithTime(double t) override { calls << QStringLiteral("qf %1").arg(t); }
    void handleMIDITriggerStreamerCommand() override { calls << QStringLiteral("streamer"); }
    void showProgressSheetWithMessage(const QString& m) override { calls << QStringLiteral("sheet %1").arg(m); }
    // Progress has a list of its own, or a latency test's many updates would bury the few lines in
    // calls.
    void updateProgress(double f) override { progress.push_back(f); }
    void hideProgressSheet() override { calls << QStringLiteral("hide sheet"); }
    void showMessage(const QString& title, const QString& text) override
    {
        calls << title + QStringLiteral(": ") + text;
    }

    bool chase = true;
    // At 25 frames a second a frame lasts 0.04 s, which the expected times in the tests build on.
    std::shared_ptr<ZNTimeCodeOption> option = std::make_shared<ZNTimeCodeOption>(25.0f, false);
    double masterOffset = 0.0;
    QStringList calls;
    std::vector<double> progress;
};

} // namespace zn::test
