/*
 * Gathers the MIDI facts for the system information window: protocol, destination port and what
 * the defaults supply. The installed provider calls midiSystemFacts() with the state of the shared
 * manager.
 */
#include "Playback/ZNMIDISystemFacts.h"

#include "MainWindow/ZNSystemInfoWindowController.h"
#include "Platform/UserDefaults.h"
#include "Playback/MTC/ZNMIDIConfigurator.h"
#include "Playback/ZNExternalApplicationCommunicationManager.h"

#include <cmath>

namespace zn {

ZNSystemInfoMIDIFacts midiSystemFacts(UserDefaults& defaults, const QStringList& destinationNames, bool usingMIDI,
                                      bool usingReWire)
{
    // Starts from the defaults' facts, so portName keeps their value when no destination matches.
    // If both flags are set, MIDI wins.
    ZNSystemInfoMIDIFacts facts = ZNSystemInfoWindowController::midiFactsFromDefaults(defaults);
    facts.communicationProtocol = usingMIDI     ? QStringLiteral("MIDI")
                                  : usingReWire ? QStringLiteral("ReWire")
                                                : QString();
    const QString wanted = defaults.stringForKey(QStringLiteral("midi_send_msgs_to_name"));
    // Names containing "Zarnel MIDI" are passed over, even when one is the stored choice.
    for (const QString& name : destinationNames) {
        if (!name.contains(QLatin1String("Zarnel MIDI")) && name == wanted)
            facts.portName = name;
    }
    return facts;
}

void installMIDISystemFactsProvider()
{
    // The state is read at each request, not at installation; without a manager both flags are
    // false.
    providePart(kZNSystemInfoMIDIFactsProvider, [] {
        const ZNExternalApplicationCommunicationManager* link =
            ZNExternalApplicationCommunicationManager::sharedManager();
        return midiSystemFacts(UserDefaults::standard(), ZNMIDIConfigurator::defaultConfigurator().destinationNames(),
                               link && link->isUsingMIDI(), link && link->isUsingReWire());
    });
}

} // namespace zn
