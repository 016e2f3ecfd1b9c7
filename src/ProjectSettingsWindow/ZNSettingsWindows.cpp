#include "ProjectSettingsWindow/ZNSettingsWindows.h"

#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "MainWindow/ZNSettingsWindowExtensions.h"
#include "PreferencesWindow/ZNPreferencesWindowHost.h"
#include "ProjectSettingsWindow/ZNProjectSettingsDocumentExtension.h"

namespace zn {

void registerSettingsWindows()
{
    ZNAppExtensions::registerMaker(QLatin1String(kZNPreferencesExtension), [] {
        return std::make_unique<ZNPreferencesWindowHost>(ZNPreferenceExportManager::sharedManager());
    });
    ZNDocumentExtensions::registerMaker(QLatin1String(kZNProjectSettingsExtension), [](ZNShellDocument& document) {
        return std::make_unique<ZNProjectSettingsDocumentExtension>(document);
    });
}

void unregisterSettingsWindows()
{
    ZNAppExtensions::unregisterMaker(QLatin1String(kZNPreferencesExtension));
    ZNDocumentExtensions::unregisterMaker(QLatin1String(kZNProjectSettingsExtension));
}

} // namespace zn
