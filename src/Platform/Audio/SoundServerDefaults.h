#pragma once

#include "Platform/ZNError.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace zn {

// A sink or a source of the sound server, by its name (Qt's device id on the server).
struct SoundServerDevice {
    QByteArray name;
    QString description;
    friend bool operator==(const SoundServerDevice&, const SoundServerDevice&) = default;
};

// What the sound server offers: its own default input and output, by the names Qt's devices carry
// as their ids, and its sinks and sources (monitors left out). Qt 6.4 marks no input as the
// default on PulseAudio (or PipeWire through it), and its default input is then merely the first
// one listed; nor does it find a server that was not there at launch, or reliably one that came
// back. Any thread.
struct SoundServerDefaults {
    QByteArray source;
    QByteArray sink;
    std::vector<SoundServerDevice> sources;
    std::vector<SoundServerDevice> sinks;

    // None without a server that answers within a moment.
    static std::optional<SoundServerDefaults> ask();
    // Whether a server answered before in this process: its absence now is an outage, and Qt's
    // device lists, left as they were, name devices that are gone.
    static bool answeredBefore();
};

// The loss of the sound server, told to the user once however many streams it ends: the first
// to ask whether to tell it is the one that does, until a stream runs on a server again. Any
// thread.
class SoundServerOutage {
public:
    static constexpr int kLostCode = 3;
    static constexpr int kUnreachableCode = 4;
    static ZNError lost();
    static ZNError unreachable();
    static bool isServerError(const ZNError& error);
    // True for the first report of an outage.
    static bool firstReport();
    // A stream runs on the server: its next loss is told again.
    static void serverAnswered();
};

} // namespace zn
