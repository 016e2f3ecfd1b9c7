#pragma once

#include <QString>

namespace zn {

// What the MIDI and external-link subsystems report; the application installs a provider.
struct ZNSystemInfoMIDIFacts {
    QString communicationProtocol; // "MIDI" or "ReWire"; empty when unknown
    QString portName;              // the MIDI destination in use; empty when none
    qint64 prerollMs = 0;
    qint64 postrollMs = 0;
    qint64 latencyMs = 0;
};

} // namespace zn
