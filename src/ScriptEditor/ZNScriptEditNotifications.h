#pragma once

#include "Models/ZNModelNotifications.h"

namespace zn {

// Posted with the document as sender; userInfo "selection" holds the selected filmed lines
// (ObjectList, by start) or the selected scene (ManagedObject*); none when nothing is selected.
inline constexpr const char* kZNScriptSelectionChangedNotification = "scriptSelectionChanged";
inline constexpr const char* kZNScriptSelectionKey = "selection";
inline constexpr const char* kZNSearchWindowShouldReloadLinesNotification = "SearchWindowShouldReloadLinesNotification";
// Sender: the script edit controller.
inline constexpr const char* kZNPinnedCharacterDidChangeNotification = "ZNPinnedCharacterDidChange";
// Sender: the document; posted when the project settings sheet closes.
inline constexpr const char* kZNProjectLanguageDidChangeNotificationName = "kZNProjectLanguageDidChangeNotificationName";

} // namespace zn
