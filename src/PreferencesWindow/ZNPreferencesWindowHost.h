#pragma once

#include "MainWindow/ZNSettingsWindowExtensions.h"

#include <QPointer>

namespace zn {

class ZNControlledDocument;
class ZNGlobalSettingPreferenceViewController;
class ZNPreferenceExportManager;
class ZNPreferenceWindowController;
class ZNProjectSettingPreferenceViewController;

// The preferences window of the current project document, made on first show and reused while
// that document stays open; when it closes, the window closes with it, and the next show makes
// a new one bound to the document current then. The window stays above its document's window.
// With no project open it still offers the application-wide settings.
class ZNPreferencesWindowHost : public ZNPreferencesWindowExtension {
public:
    explicit ZNPreferencesWindowHost(ZNPreferenceExportManager& manager);
    ~ZNPreferencesWindowHost() override;

    // Re-reads the profile list, then shows the window in front.
    void showPreferenceWindow() override;
    ZNPreferenceWindowController* preferenceWindowController() const;
    ZNGlobalSettingPreferenceViewController* globalPane() const;
    ZNProjectSettingPreferenceViewController* projectPane() const;

private:
    void loadPreferenceWindowIfShould();
    void unloadPreferenceWindow();

    ZNPreferenceExportManager& m_manager;
    QPointer<ZNPreferenceWindowController> m_window;
    QPointer<ZNGlobalSettingPreferenceViewController> m_global;
    QPointer<ZNProjectSettingPreferenceViewController> m_project;
    // The document the window belongs to; none when it was made without a project.
    QPointer<ZNControlledDocument> m_document;
};

} // namespace zn
