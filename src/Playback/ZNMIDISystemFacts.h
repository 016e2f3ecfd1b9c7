#pragma once

#include "MainWindow/ZNSystemInfoMIDIFacts.h"

#include <QStringList>

namespace zn {

class UserDefaults;

// What the system information lists of the link with the host application: its protocol, the
// MIDI destination in use among those the system offers (never one of our own ports), the pre-
// and post-roll, and the latency compensation in milliseconds (stored in microseconds).
ZNSystemInfoMIDIFacts midiSystemFacts(UserDefaults& defaults, const QStringList& destinationNames, bool usingMIDI,
                                      bool usingReWire);

// The provider of the application's system information window: the shared link, the default
// MIDI configurator and the standard defaults.
void installMIDISystemFactsProvider();

} // namespace zn
