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

// What the sound server offers: its own default input and output by name, and its sinks and sources
// (monitors left out). Any thread.
struct SoundServerDefaults {
    QByteArray source;
    QByteArray sink;
    std::vector<SoundServerDevice> sources;
    std::vector<SoundServerDevice> sinks;

    // What the server last told, kept while it answers or is held (its devices are still there);
    // none while none answers. Never waits.
    static std::optional<SoundServerDefaults> ask();
    // Whether a server answered before in this process: its absence now is an outage.
    static bool answeredBefore();
};

// The loss of the sound server, told to the user once however many streams it ends: the first
// to ask whether to tell it is the one that does, until a stream runs on a server again. Any
// thread.
class SoundServerOutage {
public:
    static constexpr int kLostCode = 3;
    static constexpr int kUnreachableCode = 4;
    static constexpr int kNotAnsweringCode = 5;
    static ZNError lost();
    static ZNError unreachable();
    static ZNError notAnswering();
    static bool isServerError(const ZNError& error);
    // True for the first report of an outage.
    static bool firstReport();
    // False for a report of an outage already told: every window tells one outage once.
    static bool shouldTell(const ZNError& error) { return !isServerError(error) || firstReport(); }
    // The title of an alert about a server error: what happened to the server; empty otherwise.
    static QString alertTitle(const ZNError& error);
    // A stream runs on the server: its next loss is told again.
    static void serverAnswered();
};

} // namespace zn
