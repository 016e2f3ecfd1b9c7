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
inline constexpr const char* kZNDefaultLanguageDidChangeNotification = "kZNDefaultLanguageDidChangeNotification";
inline constexpr const char* kZNIndexOfDefaultLanguageMayChangeNotification =
    "kZNIndexOfDefaultLanguageMayChangeNotification";
// Anything playing stops: a sheet or a long task is about to take the user's attention.
inline constexpr const char* kZNVideoShouldPauseNotification = "kZNVideoShouldPauseNotification";
// Sender: the document; userInfo "selection": the selected filmed lines or scene.
inline constexpr const char* kZNScriptSelectionChangedNotification = "scriptSelectionChanged";
// Sender: the document; the media file in use changed.
inline constexpr const char* kZNDocumentMediaAssetDidChangeNotification = "kZNDocumentMediaAssetDidChangeNotification";
// Sender: the document; posted when the project settings sheet closes.
inline constexpr const char* kZNProjectLanguageDidChangeNotificationName = "kZNProjectLanguageDidChangeNotificationName";
// Sender: the script edit controller; a character was pinned or unpinned.
inline constexpr const char* kZNPinnedCharacterDidChangeNotification = "ZNPinnedCharacterDidChange";

} // namespace zn
