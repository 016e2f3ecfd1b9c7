#pragma once

#include "Models/ZNModelNotifications.h"

namespace zn {

inline constexpr const char* kZNWillOpenMediaFileNotification = "kZNWillOpenMediaFileNotification";
inline constexpr const char* kZNDidOpenMediaFileNotification = "kZNDidOpenMediaFileNotification";
inline constexpr const char* kZNTimelinePlayerDidChangePlayerNotification =
    "kZNTimelinePlayerDidChangePlayerNotification";
inline constexpr const char* kZNTimelinePlayerDidStartPlaybackNotification =
    "kZNTimelinePlayerDidStartPlaybackNotification";
inline constexpr const char* kZNTimelinePlayerDidPauseNotification = "kZNTimelinePlayerDidPauseNotification";
inline constexpr const char* kZNTimelinePlayerDidStopPlaybackNotification =
    "kZNTimelinePlayerDidStopPlaybackNotification";
// In a stop's userInfo when the play ran to the end it was given: that end, in project seconds.
inline constexpr const char* kZNTimelinePlayerStopTimeKey = "stopTime";
inline constexpr const char* kZNReloadMediaNotification = "kZNReloadMediaNotification";
inline constexpr const char* kZNHighPerformanceModeDidChangeNotification =
    "kZNHighPerformanceModeDidChangeNotification";
inline constexpr const char* kZNProjectTimelineFollowModeDidChangeNotification =
    "kZNProjectTimelineFollowModeDidChangeNotification";
// The audio output selection: the chosen device changed ("UID"; absent or empty means the
// system's default output), or the list of devices did.
inline constexpr const char* OTAudidoOutputSelectorSelectedOutputDeviceDidChangeNotification =
    "OTAudioSelectedOutputDidChange";
inline constexpr const char* OTAudidoOutputSelectorConnectedDevicesDidChangeNotification =
    "OTAudioOutputDevicesDidChange";

} // namespace zn
