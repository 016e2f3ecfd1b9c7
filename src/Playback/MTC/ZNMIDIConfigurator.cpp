/*
 * Provides the MIDI endpoints on top of the ALSA sequencer: it lists destinations and opens output
 * and input clients, wrapped in private adapter classes. Opening an input records its client id in
 * an atomic member, and listings made after that pass the id along as one of our own. Names and
 * index lookups use the same filtered listing, so an index taken from the names means the same
 * port as long as the ports have not changed in between.
 */
#include "Playback/MTC/ZNMIDIConfigurator.h"

#include "Playback/PlaybackLog.h"

#include <cerrno>
#include <functional>
#include <mutex>

namespace zn {

namespace {

// Resolves an index to an address once, when it is set, and not at each send. Ports that come or
// go later can shift the indexes without redirecting what is sent here.
class SequencerOutput final : public ZNMIDIOutput {
public:
    using DestinationLookup = std::function<MidiAddress(qsizetype)>;
    // The destination is found through the member m_lookup, as the parameter has been moved from
    // by then. This relies on m_lookup being declared before m_destination.
    SequencerOutput(std::unique_ptr<MidiOutputClient> client, DestinationLookup lookup, qsizetype destinationIndex)
        : m_client(std::move(client)), m_lookup(std::move(lookup)), m_destination(m_lookup(destinationIndex))
    {
    }
    int send(std::span<const std::uint8_t> bytes) override
    {
        MidiAddress destination;
        {
            // The address is copied under the lock and sent outside it, so a slow send does not
            // hold up a change of destination.
            const std::lock_guard lock(m_mutex);
            destination = m_destination;
        }
        return m_client->send(destination, bytes);
    }
    void setDestinationAtIndex(qsizetype index) override
    {
        // The lookup lists the sequencer's ports, so it runs before the lock is taken.
        const MidiAddress destination = m_lookup(index);
        const std::lock_guard lock(m_mutex);
        m_destination = destination;
    }

private:
    std::unique_ptr<MidiOutputClient> m_client;
    DestinationLookup m_lookup;
    std::mutex m_mutex; // the latency test sends from the reading thread
    MidiAddress m_destination; // invalid when the chosen name matched none
};

// Holds a reference to the configurator's client id, so it must not outlive the configurator.
class SequencerInput final : public ZNMIDIInputConnection {
public:
    explicit SequencerInput(std::atomic<int>& registered) : m_registered(registered) { }
    ~SequencerInput() override
    {
        m_client.reset(); // stops the reading thread first
        m_registered.store(-1);
    }
    void reconnectSources() override
    {
        m_client->disconnectSources();
        m_client->connectSources();
    }
    // Filled in by createInput after construction; reconnectSources needs it set.
    std::unique_ptr<MidiInputClient> m_client;

private:
    std::atomic<int>& m_registered;
};

} // namespace

ZNMIDIConfigurator& ZNMIDIConfigurator::defaultConfigurator()
{
    static ZNMIDIConfigurator configurator;
    return configurator;
}

std::optional<QString> ZNMIDIConfigurator::unavailableReason() const
{
    if (MidiSequencer::isAvailable())
        return std::nullopt;
    return QStringLiteral("no ALSA sequencer (/dev/snd/seq) on this machine");
}

// An id of 128 gives {128}; the -1 that stands for no open input gives an empty list, so nothing
// is filtered out.
std::vector<int> ZNMIDIConfigurator::ownClients() const
{
    const int input = m_inputClient.load();
    return input >= 0 ? std::vector<int>{input} : std::vector<int>{};
}

QStringList ZNMIDIConfigurator::destinationNames()
{
    QStringList names;
    const std::vector<int> own = ownClients();
    for (const MidiPortInfo& port : MidiSequencer::destinations(own))
        names << port.name;
    return names;
}

std::unique_ptr<ZNMIDIOutput> ZNMIDIConfigurator::createOutput(const QString& clientName, const QString& portName,
                                                               qsizetype destinationIndex)
{
    Expected<std::unique_ptr<MidiOutputClient>> client = MidiOutputClient::open(clientName, portName);
    if (!client) {
        qCWarning(lcPlayback).noquote() << "Failed to create MIDIClient for command sender:" << client.error().message;
        return nullptr;
    }
    // Captures the configurator, which must therefore outlive the output. Each call lists the
    // destinations afresh; with two of them, index 2 or -1 gives a default address.
    auto lookup = [this](qsizetype index) {
        const std::vector<MidiPortInfo> destinations = MidiSequencer::destinations(ownClients());
        return index >= 0 && std::size_t(index) < destinations.size() ? destinations[std::size_t(index)].address
                                                                      : MidiAddress{};
    };
    return std::make_unique<SequencerOutput>(std::move(*client), std::move(lookup), destinationIndex);
}

std::unique_ptr<ZNMIDIInputConnection> ZNMIDIConfigurator::createInput(const QString& clientName,
                                                                       const QString& listenerName,
                                                                       const QString& inPortName,
                                                                       ZNMIDIInputHandler handler)
{
    Expected<std::unique_ptr<MidiInputClient>> client = MidiInputClient::open(
        clientName, inPortName, listenerName, {std::move(handler.packets), std::move(handler.setupChanged)});
    if (!client) {
        qCWarning(lcPlayback).noquote() << "Failed to create MIDIClient for command listener:"
                                        << client.error().message;
        return nullptr;
    }
    auto input = std::make_unique<SequencerInput>(m_inputClient);
    // The id has to be read before the next line moves the client away and leaves a null pointer.
    m_inputClient.store((*client)->clientId());
    input->m_client = std::move(*client);
    return input;
}

} // namespace zn
