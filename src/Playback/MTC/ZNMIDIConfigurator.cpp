#include "Playback/MTC/ZNMIDIConfigurator.h"

#include "Playback/PlaybackLog.h"

#include <cerrno>

namespace zn {

namespace {

class SequencerOutput final : public ZNMIDIOutput {
public:
    SequencerOutput(std::unique_ptr<MidiOutputClient> client, MidiAddress destination)
        : m_client(std::move(client)), m_destination(destination)
    {
    }
    int send(std::span<const std::uint8_t> bytes) override { return m_client->send(m_destination, bytes); }

private:
    std::unique_ptr<MidiOutputClient> m_client;
    MidiAddress m_destination; // invalid when the chosen name matched none
};

class SequencerInput final : public ZNMIDIInputConnection {
public:
    explicit SequencerInput(std::atomic<int>& registered) : m_registered(registered) {}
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
    const std::vector<int> own = ownClients();
    const std::vector<MidiPortInfo> destinations = MidiSequencer::destinations(own);
    const MidiAddress destination = destinationIndex >= 0 && std::size_t(destinationIndex) < destinations.size()
        ? destinations[std::size_t(destinationIndex)].address
        : MidiAddress{};
    return std::make_unique<SequencerOutput>(std::move(*client), destination);
}

std::unique_ptr<ZNMIDIInputConnection> ZNMIDIConfigurator::createInput(const QString& clientName,
                                                                       const QString& listenerName,
                                                                       const QString& inPortName,
                                                                       ZNMIDIInputHandler handler)
{
    Expected<std::unique_ptr<MidiInputClient>> client =
        MidiInputClient::open(clientName, inPortName, listenerName, {std::move(handler.packets), std::move(handler.setupChanged)});
    if (!client) {
        qCWarning(lcPlayback).noquote() << "Failed to create MIDIClient for command listener:" << client.error().message;
        return nullptr;
    }
    auto input = std::make_unique<SequencerInput>(m_inputClient);
    m_inputClient.store((*client)->clientId());
    input->m_client = std::move(*client);
    return input;
}

} // namespace zn
