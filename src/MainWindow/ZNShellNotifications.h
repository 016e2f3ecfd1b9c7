#pragma once

// The document's own notifications (did load, reload timeline, disable and enable New and Open).
#include "Document/Document.h"

namespace zn {

// Posted by the document controller: every sheet of the sender document closes itself.
inline constexpr const char* kZNSheetShouldForceToCloseNotification = "kZNSheetShouldForceToCloseNotification";
// Posted by the document controller after the recent-projects list was cleared.
inline constexpr const char* kZNClearRecentDocumentNotification = "kZNClearRecentDocumentNotification";

} // namespace zn
