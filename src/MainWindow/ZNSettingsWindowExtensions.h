#pragma once

#include "MainWindow/ZNDocumentExtensions.h"

namespace zn {

// The preferences window (application-wide) and the project settings (per project document),
// which the settings-windows subsystem provides and the shell's menus open.
inline constexpr const char* kZNPreferencesExtension = "preferences";
inline constexpr const char* kZNProjectSettingsExtension = "projectSettings";

class ZNPreferencesWindowExtension : public ZNDocumentExtension {
public:
    virtual void showPreferenceWindow() = 0;
};

class ZNProjectSettingsExtension : public ZNDocumentExtension {
public:
    virtual bool canShowProjectSettingsSheet() const = 0;
    virtual void showProjectSettingsSheet() = 0;
};

} // namespace zn
