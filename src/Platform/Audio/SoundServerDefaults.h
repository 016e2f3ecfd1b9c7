#pragma once

#include <QByteArray>

#include <optional>

namespace zn {

// The sound server's own default input and output, by the names Qt's devices carry as their ids.
// Qt 6.4 marks no input as the default on PulseAudio (or PipeWire through it), and its default
// input is then merely the first one listed. Any thread.
struct SoundServerDefaults {
    QByteArray source;
    QByteArray sink;

    // None without a server that answers within a moment.
    static std::optional<SoundServerDefaults> ask();
};

} // namespace zn
