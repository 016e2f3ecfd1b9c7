#pragma once

#include "MainWindow/ZNSettingsWindowExtensions.h"

#include <QPointer>

namespace zn {

class ZNGlobalSettingPreferenceViewController;
class ZNPreferenceExportManager;
class ZNPreferenceWindowController;
class ZNProjectSettingPreferenceViewController;

// The application's preferences window, made on first show. Its project pane follows the
// current project document of the running application.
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

    ZNPreferenceExportManager& m_manager;
    QPointer<ZNPreferenceWindowController> m_window;
    QPointer<ZNGlobalSettingPreferenceViewController> m_global;
    QPointer<ZNProjectSettingPreferenceViewController> m_project;
};

} // namespace zn
