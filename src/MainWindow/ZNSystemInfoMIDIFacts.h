#pragma once

#include "Platform/PartRegistry.h"

#include <QString>

#include <functional>

namespace zn {

// What the MIDI and external-link subsystems report; the application installs a provider.
struct ZNSystemInfoMIDIFacts {
    QString communicationProtocol; // "MIDI" or "ReWire"; empty when unknown
    QString portName; // the MIDI destination in use; empty when none
    qint64 prerollMs = 0;
    qint64 postrollMs = 0;
    qint64 latencyMs = 0;
};

// What the system information reports of the link with a host application, and of the video
// output devices (several lines); both are asked for off the main thread.
inline constexpr PartKey<std::function<ZNSystemInfoMIDIFacts()>> kZNSystemInfoMIDIFactsProvider{"systemInfo.midi"};
inline constexpr PartKey<std::function<QString()>> kZNSystemInfoVideoOutputProvider{"systemInfo.videoOutputs"};

} // namespace zn
