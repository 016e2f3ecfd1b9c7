#pragma once

#include "Playback/MTC/ZNMIDICommandListener.h"
#include "Playback/MTC/ZNMIDICommandSender.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace zn {

// The listener's ports while they are open; closing them stops the reading.
class ZNMIDIInputConnection {
public:
    virtual ~ZNMIDIInputConnection() = default;
    // On the reading thread, from the set-up change handler.
    virtual void reconnectSources() = 0;
};

struct ZNMIDIInputHandler {
    // On the reading thread: one packet list and the source it came from.
    std::function<void(std::span<const ZNMIDIPacket>, const void* context)> packets;
    // On the reading thread: a client or port came or went.
    std::function<void()> setupChanged;
};

// Where MIDI clients, ports and destinations come from: the sequencer, or a fake in tests.
class ZNMIDIEndpoints {
public:
    virtual ~ZNMIDIEndpoints() = default;
    // Why there is no MIDI at all on this machine; nullopt when there may be.
    virtual std::optional<QString> unavailableReason() const = 0;
    // One entry per destination, so that an index into the list is a destination index.
    virtual QStringList destinationNames() = 0;
    // Null (logged) when the client or port cannot be made. An index beyond the destinations
    // gives an output whose sends fail.
    virtual std::unique_ptr<ZNMIDIOutput> createOutput(const QString& clientName, const QString& portName,
                                                       qsizetype destinationIndex) = 0;
    // listenerName names the input port connected to the sources; inPortName the destination
    // others send to.
    virtual std::unique_ptr<ZNMIDIInputConnection> createInput(const QString& clientName, const QString& listenerName,
                                                               const QString& inPortName,
                                                               ZNMIDIInputHandler handler) = 0;
};

// The ALSA sequencer's endpoints.
class ZNMIDIConfigurator final : public ZNMIDIEndpoints {
public:
    static ZNMIDIConfigurator& defaultConfigurator();

    std::optional<QString> unavailableReason() const override;
    QStringList destinationNames() override;
    std::unique_ptr<ZNMIDIOutput> createOutput(const QString& clientName, const QString& portName,
                                               qsizetype destinationIndex) override;
    std::unique_ptr<ZNMIDIInputConnection> createInput(const QString& clientName, const QString& listenerName,
                                                       const QString& inPortName, ZNMIDIInputHandler handler) override;

private:
    std::vector<int> ownClients() const;
    std::atomic<int> m_inputClient{-1}; // our own destination is not offered as a destination
};

} // namespace zn
