#pragma once

#include "Models/ZNModelNotifications.h"

namespace zn {

// userInfo key of kZNScriptSelectionChangedNotification (sender: the document): the selected
// filmed lines (ObjectList, by start) or the selected scene (ManagedObject*); no userInfo when
// nothing is selected.
inline constexpr const char* kZNScriptSelectionKey = "selection";
inline constexpr const char* kZNSearchWindowShouldReloadLinesNotification = "SearchWindowShouldReloadLinesNotification";

} // namespace zn
