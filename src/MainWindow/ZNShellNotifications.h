#pragma once

namespace zn {

// Posted by the document when its window and project are ready (sender: the document).
inline constexpr const char* kZNDocumentDidLoadNotification = "kZNDocumentDidLoadNotification";
// Posted by the document controller: every sheet of the sender document closes itself.
inline constexpr const char* kZNSheetShouldForceToCloseNotification = "kZNSheetShouldForceToCloseNotification";
// Posted by the document controller after the recent-projects list was cleared.
inline constexpr const char* kZNClearRecentDocumentNotification = "kZNClearRecentDocumentNotification";
// Posted around sheets and long operations; the document controller enables New and Open
// between them.
inline constexpr const char* kZNEnableNewFileOpenFileMenuNote = "enableNewFileOpenFileMenuNote";
inline constexpr const char* kZNDisableNewFileOpenFileMenuNote = "disableNewFileOpenFileMenuNote";
// Posted when the timeline pane comes back from being collapsed (sender: the document; user
// info "selection": the selected filmed line, when there is one).
inline constexpr const char* kZNReloadTimelineNotification = "reloadTimeline";

} // namespace zn
