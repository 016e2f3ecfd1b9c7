#pragma once

#include "DialogueRecording/ZNPartialTakeRecovery.h"
#include "Platform/AlertService.h"

#include <functional>
#include <optional>

namespace zn {

class UserDefaults;

// When a project opens, the takes a crash cut short in its recording folder become takes again at
// once, and one alert says which lines got their takes back and which lost them. Then its local
// recording manager is made, so that its takes follow it from the start: those found elsewhere
// (a project moved outside the application) and those Preferences keep elsewhere are copied at
// once behind the progress sheet. Main thread.
class ZNTakeRecoveryAtOpen {
public:
    // Follows every project's load; the application installs it once.
    static void install(UserDefaults& defaults);
    // What the alert says of a recovery, the lines named by lineName (a filmed line's uuid to
    // "line 12 (ANNA)"); none when the recovery found nothing.
    static std::optional<AlertRequest> alertFor(const ZNPartialTakeRecovery::Outcome& outcome,
                                                const std::function<QString(const QString& uuid)>& lineName);
};

} // namespace zn
