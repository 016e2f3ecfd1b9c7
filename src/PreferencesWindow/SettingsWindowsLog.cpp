/*
 * Defines the logging category that the settings windows' messages go to.
 */
#include "PreferencesWindow/SettingsWindowsLog.h"

namespace zn {
Q_LOGGING_CATEGORY(lcSettingsWindows, "zn.settingswindows")
} // namespace zn
