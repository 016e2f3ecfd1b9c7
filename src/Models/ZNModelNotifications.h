#pragma once

// Names of the notifications the project model posts; each text is its own name.

namespace zn {

inline constexpr const char* kZNTimeCodeOptionDidChangeNotification = "kZNTimeCodeOptionDidChangeNotification";
inline constexpr const char* kZNRefreshUserInterfaceNotification = "kZNRefreshUserInterfaceNotification";
inline constexpr const char* kZNMediaFileStartTimeOffsetDidChangeNotification =
    "kZNMediaFileStartTimeOffsetDidChangeNotification";
inline constexpr const char* kZNCharacterFilterChangeNotification = "kZNCharacterFilterChangeNotification";
inline constexpr const char* kZNSceneEndTimeDidChangeNotification = "kZNSceneEndTimeDidChangeNotification";
inline constexpr const char* kZNVideoOverlayShouldForceReloadNotification =
    "kZNVideoOverlayShouldForceReloadNotification";
inline constexpr const char* kZNCharacterColourChnageNotification = "kZNCharacterColourChnageNotification";
inline constexpr const char* kZNInvalidTimeCodeFormatInputNotification = "InvalidTimeCodeFormatInputNotification";
inline constexpr const char* kZNShowErrorAlertNotification = "ShowErrorAlertNotification";
inline constexpr const char* kZNProjectColorTableSettingDidChangeNotification =
    "kZNProjectColorTableSettingDidChangeNotification";
// Object: the document, after the speech-block display or layout assist was switched.
inline constexpr const char* kZNProjectTimelineAudioBlockDisplayDidChangeNotification =
    "kZNProjectTimelineAudioBlockDisplayDidChangeNotification";
inline constexpr const char* kZNDefaultLanguageDidChangeNotification = "kZNDefaultLanguageDidChangeNotification";
inline constexpr const char* kZNIndexOfDefaultLanguageMayChangeNotification =
    "kZNIndexOfDefaultLanguageMayChangeNotification";
// Object: whoever needs the video windows drawn again now (a picture whose drawable was resized).
inline constexpr const char* ZNVideoWindowManagerForceToRedrawNotification =
    "ZNVideoWindowManagerForceToRedrawNotification";
// Anything playing stops: a sheet or a long task is about to take the user's attention.
inline constexpr const char* kZNVideoShouldPauseNotification = "kZNVideoShouldPauseNotification";
// Sender: the document; userInfo "selection": the selected filmed lines or scene.
inline constexpr const char* kZNScriptSelectionChangedNotification = "scriptSelectionChanged";
// Sender: the script edit controller (a character was pinned or unpinned), or the band's data
// provider when a character's row order changed.
inline constexpr const char* kZNPinnedCharacterDidChangeNotification = "ZNPinnedCharacterDidChange";
// Sender: the document; the media file in use changed.
inline constexpr const char* kZNDocumentMediaAssetDidChangeNotification = "kZNDocumentMediaAssetDidChangeNotification";
// Sender: the document; posted when the project settings sheet closes.
inline constexpr const char* kZNProjectLanguageDidChangeNotificationName =
    "kZNProjectLanguageDidChangeNotificationName";

// The link with an external host application. Sender: the document; posted before a playback
// the host started and after a stop the host asked for.
inline constexpr const char* kZNMIDIWillTriggerPlayBackNotification = "kZNMIDIWillTriggerPlayBackNotification";
inline constexpr const char* kZNMIDIDidTriggerStopBackNotification = "kZNMIDIDidTriggerStopBackNotification";
// Posted by the preferences: open or close the MIDI connection.
inline constexpr const char* kZNMIDIConnectRequestNotification = "kZNMIDIConnectRequestNotification";
inline constexpr const char* kZNMIDIDisconnectRequestNotification = "kZNMIDIDisconnectRequestNotification";
// userInfo "midi_latency_test_result": the result in microseconds.
inline constexpr const char* kZNMIDILatencyTestDidFinishNotification = "kZNMIDILatencyTestDidFinishNotification";
// userInfo "ext_comm_method": 0 MIDI, 1 ReWire.
inline constexpr const char* kZNExtAppCommMethodDidChangeNotification = "ExtAppCommMethodDidChange";
// A MIDI client or port came or went.
inline constexpr const char* kZNMIDISetUpDidChangedNotification = "ZNMIDISetUpDidChanged";

// Sender: the document; userInfo "symbolID": the phonic marker's uuid, "change": "add" or
// "delete".
inline constexpr const char* kZNDetectionSymbolDidChangeNotification = "kZNDetectionSymbolDidChange";

} // namespace zn
