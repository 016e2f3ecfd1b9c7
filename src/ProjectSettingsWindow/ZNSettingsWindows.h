#pragma once

namespace zn {

// Registers the preferences window (application-wide) and the project settings (per project
// document) with the shell, which opens them from its menus.
void registerSettingsWindows();
void unregisterSettingsWindows();

} // namespace zn
