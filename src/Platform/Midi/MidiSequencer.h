#pragma once

// The ALSA sequencer as the MIDI link needs it: a client that reads from its own destination
// and from the sources it connects, with arrival stamps; a client that sends to one destination;
// and the list of destinations. A thin shell: every decision about the bytes is the caller's.

#include "Platform/Expected.h"

#include <QString>

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace zn {

struct MidiAddress {
    int client = -1;
    int port = -1;
    bool isValid() const { return client >= 0 && port >= 0; }
    friend auto operator<=>(const MidiAddress&, const MidiAddress&) = default;
};

struct MidiPortInfo {
    QString name;
    MidiAddress address;
};

// One event's bytes with the time it arrived (HostClock ns).
struct MidiPacket {
    std::int64_t hostTime = 0;
    std::span<const std::uint8_t> bytes;
};

namespace MidiSequencer {
// Whether this machine has a sequencer device at all.
bool isAvailable();
// Ports of other clients that take events from anyone, in address order; the system client and
// the given clients are left out. Empty without a sequencer.
std::vector<MidiPortInfo> destinations(std::span<const int> excludedClients = {});
} // namespace MidiSequencer

// A client with a destination others may subscribe to, and an input port only this client
// connects sources to. Packets are read on a thread of its own: one wait for the device gives
// the events it holds as packet lists, one list per run of events from the same source.
class MidiInputClient {
public:
    struct Callbacks {
        // On the reading thread. context: the slot of the source the list came from, null for
        // the destination.
        std::function<void(std::span<const MidiPacket>, const void* context)> packets;
        // On the reading thread, when a client or port came or went.
        std::function<void()> setupChanged;
    };
    static constexpr int kMaxSources = 8;

    static Expected<std::unique_ptr<MidiInputClient>> open(const QString& clientName, const QString& destinationName,
                                                           const QString& inputPortName, Callbacks callbacks);
    virtual ~MidiInputClient() = default;

    virtual int clientId() const = 0;
    virtual MidiAddress destination() const = 0;
    virtual MidiAddress inputPort() const = 0;
    // Connects up to kMaxSources readable ports of other clients, in address order. Done once
    // when opened; afterwards only from the setupChanged callback (the handle is the reading
    // thread's).
    virtual void connectSources() = 0;
    virtual void disconnectSources() = 0;
    virtual std::vector<MidiAddress> sources() const = 0;
};

// A client with one output port that sends to one destination. Any thread.
class MidiOutputClient {
public:
    static Expected<std::unique_ptr<MidiOutputClient>> open(const QString& clientName, const QString& portName);
    virtual ~MidiOutputClient() = default;
    virtual int clientId() const = 0;
    // 0 when sent, else a negative errno (an invalid destination gives -ENXIO).
    virtual int send(MidiAddress destination, std::span<const std::uint8_t> bytes) = 0;
};

} // namespace zn
