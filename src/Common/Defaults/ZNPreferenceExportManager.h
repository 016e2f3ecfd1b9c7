#pragma once

#include "Common/Defaults/FactoryDefaultsTable.h"
#include "Common/Defaults/ZNPreferenceProfile.h"
#include "Platform/ZNError.h"

#include <QMap>
#include <QVariantMap>

#include <functional>
#include <optional>

class QWidget;

namespace zn {

class PreferenceProjectDocument;
class UserDefaults;

// The registry of user-default keys: factory values and profile types, their registration at
// start-up, restoring them, and the commands that save and open preference profiles, including
// the default profile that every new project receives. Main thread only.
class ZNPreferenceExportManager {
public:
    using DocumentLocator = std::function<PreferenceProjectDocument*()>;
    // Receives the loaded profile, or nothing when loading failed.
    using ProfileHandler = std::function<void(std::optional<ZNPreferenceProfile>)>;

    // Works on the standard user defaults.
    static ZNPreferenceExportManager& sharedManager();
    explicit ZNPreferenceExportManager(UserDefaults& defaults);

    UserDefaults& userDefaults() const { return *m_defaults; }
    // The document controller tells which project document is current (none until set).
    void setCurrentDocumentLocator(DocumentLocator locator) { m_locator = std::move(locator); }
    PreferenceProjectDocument* currentDocument() const;

    static QVariantMap userDefaultsKeyAndFactoryDefaultValuesDictionary();
    static QMap<QString, ZNPreferenceType> userDefaultsKeyAndTypeDictionary();

    // Makes the factory table the registration domain of the user defaults. Start-up runs this
    // before anything reads a user default.
    void registerFactoryDefaults();

    // The current project's factory settings, then every factory key written into the user's own
    // domain (explicitly, so user values are overwritten). Other keys stay as they are.
    void restoreToFactoryDefaults();

    // "Save as": a save panel proposing "PreferencesExport_<name>.znpref".
    void saveForWindow(QWidget* window, const QString& name);
    // An open panel for ".znpref" files; cancelling calls no handler.
    void openForWindow(QWidget* window, ProfileHandler handler);
    // Loads (does not apply) a profile; errors are shown on the window. The handler runs before
    // this returns.
    void loadPreferencesFrom(const QString& path, QWidget* window, const ProfileHandler& handler);
    // The current preferences as a profile of that name at path.
    bool writePreferencesToURL(const QString& path, const QString& name, QWidget* window);
    // Writes the profile as "ZNPrefProfile_<date and time>.znpref" into the preset folder.
    bool saveProfileToPresetLocation(ZNPreferenceProfile& profile, QWidget* window);

    static QString defaultPresetName();
    // Applies "__default_zn_pref_profile.znpref" from the preset folder, when there is one, to
    // the user defaults and the current project's settings.
    void loadAndApplyDefaultPreset();

    // The application's folder in the application-support folder, made when missing; empty when
    // it cannot be made.
    [[nodiscard]] static QString presetFolder(ZNError* error);

private:
    UserDefaults* m_defaults;
    DocumentLocator m_locator;
};

} // namespace zn
