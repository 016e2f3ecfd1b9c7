/*
 * Ties the preferences window, the project settings and the detection assistant's media lists to
 * the shell by registering a maker or provider for each. Registering opens no window itself, and
 * the two functions have to name the same three keys.
 */
#include "ProjectSettingsWindow/ZNSettingsWindows.h"

#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "MainWindow/ZNSettingsWindowExtensions.h"
#include "PreferencesWindow/ZNPreferencesWindowHost.h"
#include "MainWindow/ZNShellDocument.h"
#include "ProjectSettingsWindow/ZNProjectSettingsController.h"
#include "ProjectSettingsWindow/ZNProjectSettingsDocumentExtension.h"
#include "VoiceRecognition/UI/ZNAutoDetectionAssistant.h"

namespace zn {

void registerSettingsWindows()
{
    ZNAppExtensions::registerMaker(QLatin1String(kZNPreferencesExtension), [] {
        return std::make_unique<ZNPreferencesWindowHost>(ZNPreferenceExportManager::sharedManager());
    });
    ZNDocumentExtensions::registerMaker(QLatin1String(kZNProjectSettingsExtension), [](ZNShellDocument& document) {
        return std::make_unique<ZNProjectSettingsDocumentExtension>(document);
    });
    // The lists come from the document's own project settings controller, found under the key
    // registered just above; without that extension the answer is null.
    providePart(kZNAutoDetectionMediaListsPart, [](ZNShellDocument& document) -> ZNAutoDetectionMediaLists* {
        auto* settings =
            document.extension<ZNProjectSettingsDocumentExtension>(QLatin1String(kZNProjectSettingsExtension));
        return settings ? &settings->projectSettingsController() : nullptr;
    });
}

void unregisterSettingsWindows()
{
    ZNAppExtensions::unregisterMaker(QLatin1String(kZNPreferencesExtension));
    ZNDocumentExtensions::unregisterMaker(QLatin1String(kZNProjectSettingsExtension));
    withdrawPart(kZNAutoDetectionMediaListsPart);
}

} // namespace zn
