/*
 * Turns the factory table into lookup maps, writes those values into the user defaults, and moves
 * preference profiles between files and the running application. The panel commands only obtain a
 * path; reading and writing go through a ZNPreferenceProfile built on this manager, which reaches
 * the user defaults and the current document back through it. Failures of profile files and of the
 * preset folder end in a warning alert on the given window. The document is looked up afresh
 * through the locator, so project settings are involved only while a document is current.
 */
#include "Common/Defaults/ZNPreferenceExportManager.h"

#include "Common/CommonLog.h"
#include "Common/Defaults/PreferenceProjectDocument.h"
#include "Common/Files/NNFileUtils.h"
#include "Platform/AlertService.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace zn {

namespace {

const QString kProfileExtension = QStringLiteral("znpref");

// Only informs: the answer to the alert is dropped, so callers carry on without waiting for a
// decision.
void presentError(const ZNError& error, QWidget* window)
{
    AlertRequest request;
    request.title = error.message;
    request.style = AlertRequest::Style::Warning;
    AlertService::instance().ask(request, window, [](AlertResponse) {});
}

// Appends the extension unless the last suffix already matches, case included: "a.znpref" stays,
// "a.txt" becomes "a.txt.znpref", and "a.ZNPREF" becomes "a.ZNPREF.znpref".
QString withProfileExtension(const QString& path)
{
    return QFileInfo(path).suffix() == kProfileExtension ? path : path + u'.' + kProfileExtension;
}

} // namespace

ZNPreferenceExportManager& ZNPreferenceExportManager::sharedManager()
{
    static ZNPreferenceExportManager manager(UserDefaults::standard());
    return manager;
}

ZNPreferenceExportManager::ZNPreferenceExportManager(UserDefaults& defaults) : m_defaults(&defaults)
{
}

PreferenceProjectDocument* ZNPreferenceExportManager::currentDocument() const
{
    // Calling an empty std::function throws, so the time before a locator is set must be caught
    // here; callers treat null as "no document".
    return m_locator ? m_locator() : nullptr;
}

QVariantMap ZNPreferenceExportManager::userDefaultsKeyAndFactoryDefaultValuesDictionary()
{
    QVariantMap table;
    // Keys without a factory value are left out, so neither registering nor restoring ever writes
    // an invalid value for them.
    for (const ZNPreferenceKey& row : preferenceKeyTable())
        if (row.factoryValue.isValid())
            table.insert(row.key, row.factoryValue);
    return table;
}

QMap<QString, ZNPreferenceType> ZNPreferenceExportManager::userDefaultsKeyAndTypeDictionary()
{
    QMap<QString, ZNPreferenceType> table;
    for (const ZNPreferenceKey& row : preferenceKeyTable())
        if (row.type)
            table.insert(row.key, *row.type);
    return table;
}

void ZNPreferenceExportManager::registerFactoryDefaults()
{
    m_defaults->registerDefaults(userDefaultsKeyAndFactoryDefaultValuesDictionary());
    m_defaults->sync();
}

void ZNPreferenceExportManager::restoreToFactoryDefaults()
{
    if (PreferenceProjectDocument* document = currentDocument()) {
        // The saved settings must go first: applySettings prefers them and falls back to the
        // factory settings only when there are none.
        document->removeUserSettings();
        document->applySettings();
    }
    const QVariantMap factory = userDefaultsKeyAndFactoryDefaultValuesDictionary();
    for (auto it = factory.begin(); it != factory.end(); ++it)
        m_defaults->setObject(it.key(), it.value());
    m_defaults->sync();
}

void ZNPreferenceExportManager::saveForWindow(QWidget* window, const QString& name)
{
    SavePanelRequest request;
    // Both arguments are replaced in one pass, so a name that itself contains "%1" is kept as
    // typed.
    request.suggestedName =
        QStringLiteral("%1_%2").arg(QStringLiteral("PreferencesExport"), name) + u'.' + kProfileExtension;
    request.nameFilters = {QStringLiteral("Preference profiles (*.znpref)")};
    // The callback holds the manager and the window as plain pointers, so both must still exist
    // when it runs. An empty path means that nothing was chosen, and nothing is written.
    FileDialogService::instance().save(request, window, [this, window, name](const QString& path) {
        if (!path.isEmpty())
            writePreferencesToURL(withProfileExtension(path), name, window);
    });
}

void ZNPreferenceExportManager::openForWindow(QWidget* window, ProfileHandler handler)
{
    OpenPanelRequest request;
    request.nameFilters = {QStringLiteral("Preference profiles (*.znpref)")};
    FileDialogService::instance().open(request, window,
                                       [this, window, handler = std::move(handler)](const QStringList& paths) {
                                           if (!paths.isEmpty())
                                               loadPreferencesFrom(paths.first(), window, handler);
                                       });
}

void ZNPreferenceExportManager::loadPreferencesFrom(const QString& path, QWidget* window, const ProfileHandler& handler)
{
    // The profile keeps a pointer to this manager, so a profile handed to the handler must not
    // outlive it.
    ZNPreferenceProfile profile(*this);
    profile.setURL(path);
    ZNError error;
    if (!profile.loadProfileFromFile(&error)) {
        presentError(error, window);
        if (handler)
            handler(std::nullopt);
        return;
    }
    if (handler)
        handler(std::move(profile));
}

bool ZNPreferenceExportManager::writePreferencesToURL(const QString& path, const QString& name, QWidget* window)
{
    ZNPreferenceProfile profile(*this);
    profile.setName(name);
    // Without this the profile would have a name but no preference data, and such a file is
    // refused when loaded.
    profile.updateToCurrentValues();
    profile.setURL(path);
    ZNError error;
    if (!profile.saveProfileToFile(&error)) {
        presentError(error, window);
        return false;
    }
    return true;
}

bool ZNPreferenceExportManager::saveProfileToPresetLocation(ZNPreferenceProfile& profile, QWidget* window)
{
    ZNError error;
    const QString folder = presetFolder(&error);
    if (folder.isEmpty()) {
        presentError(error, window);
        return false;
    }
    // The "+0000" is fixed text in the format; it is true only because the time is taken in UTC.
    const QString date = appClock().currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    const QString path = QDir(folder).filePath(QStringLiteral("ZNPrefProfile_%1.%2").arg(date, kProfileExtension));
    qCInfo(lcCommon).noquote() << "Save to" << path;
    // The caller's profile is changed here: it keeps the new path even if the save then fails.
    profile.setURL(path);
    if (!profile.saveProfileToFile(&error)) {
        presentError(error, window);
        return false;
    }
    return true;
}

QString ZNPreferenceExportManager::defaultPresetName()
{
    return QStringLiteral("__default_zn_pref_profile");
}

void ZNPreferenceExportManager::loadAndApplyDefaultPreset()
{
    PreferenceProjectDocument* document = currentDocument();
    QWidget* window = document ? document->windowForSheet() : nullptr;
    ZNError folderError;
    const QString folder = presetFolder(&folderError);
    if (folder.isEmpty()) {
        qCWarning(lcCommon, "Failed to load application support directory");
        presentError(folderError, window);
        return;
    }
    const QString path = QDir(folder).filePath(defaultPresetName() + u'.' + kProfileExtension);
    // Having no default preset is a normal state, so it ends without an alert.
    if (!QFileInfo::exists(path))
        return;
    // Capturing by reference works because loadPreferencesFrom calls the handler before it
    // returns; a deferred call would find these locals gone. An empty profile needs no alert here,
    // since loadPreferencesFrom has already shown the error.
    loadPreferencesFrom(path, window, [&](std::optional<ZNPreferenceProfile> profile) {
        if (!profile)
            return;
        qCInfo(lcCommon).noquote() << "Default Preferences Profile loaded from" << profile->path(); // "~" for home
        ZNError error;
        if (!profile->applyProfile(&error))
            presentError(error, window);
    });
}

QString ZNPreferenceExportManager::presetFolder(ZNError* error)
{
    Expected<QString> folder = NNFileUtils::findPathToApplicationSupportDirectory(NNFileUtils::applicationBundleName());
    if (!folder) {
        // The empty string returned next is the sign of failure that callers test; the reason
        // travels only through the error argument.
        fail(error, folder.error());
        return QString();
    }
    return *folder;
}

} // namespace zn
