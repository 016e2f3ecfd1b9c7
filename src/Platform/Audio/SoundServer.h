#pragma once

#include "Platform/Audio/SoundServerDefaults.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace zn {

enum class SoundServerState {
    Looking, // no answer yet since the process began
    Answering,
    NotAnswering, // connected, or connecting, but silent for longer than a moment: held, hung
    Absent, // none has answered in this process, and none takes a connection
    Gone, // one answered before and now takes no connection
};

// The one watch on the sound server: a connection of its own, on the server library's thread,
// that keeps the devices and defaults as the server's subscription tells them, asks the server
// a small question every half second to know whether it answers, and connects again every second
// while there is none. What it knows is read at once, from any thread: nothing here waits on the
// server. The streams follow what it says (a held server fails them, as a lost one does).
class SoundServer : public QObject {
    Q_OBJECT
public:
    // Silent this long, a server counts as not answering.
    static constexpr std::chrono::milliseconds kPatience{2000};

    // The announcer of changes, on the main thread; the watch starts with the first use of any of
    // these.
    static SoundServer& instance();
    static SoundServerState state();
    // Off the main thread: waits while the first look is under way (a server that takes
    // connections answers within moments; one that is held is not waited for beyond the timeout).
    // On the main thread it waits for nothing: the state as known now.
    static SoundServerState settledState(std::chrono::milliseconds timeout);
    // The error that tells a stream's owner why the server gives no stream now; none while it
    // answers or is still being looked for.
    static std::optional<ZNError> refusal();

    // Told of every change of state, on the watch's own thread; must not block. unwatch returns once
    // no call to it runs.
    using StateCallback = std::function<void(SoundServerState)>;
    static int watch(StateCallback callback);
    static void unwatch(int id);

signals:
    // The state, the devices or the defaults changed.
    void changed();

private:
    SoundServer() = default;
};

} // namespace zn
