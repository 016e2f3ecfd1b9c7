/*
 * Reads, checks, collects and applies preference profiles, which are JSON files holding user
 * defaults and project settings. Collecting goes from the registry's user defaults and current
 * document into m_preferencesData, and saving writes that out; loading fills it only after the
 * shape check, and applying sends it back. The registry's type table decides which user defaults
 * are read or written and how each is converted, while the document decides the same for settings.
 * Each apply method runs its checks before its first write, because the conversions themselves
 * report no errors.
 */
#include "Common/Defaults/ZNPreferenceProfile.h"

#include "Common/CommonLog.h"
#include "Common/Defaults/PreferenceProjectDocument.h"
#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "Platform/RegularFile.h"
#include "Platform/UserDefaults.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <charconv>
#include <cmath>
#include <limits>

namespace zn {

namespace {

// The file's layout is {"name": text, "ZN_PreferenceProfile": {"ZN_UserDefaults": {...},
// "ZN_ProjectSettings": {...}}}. m_preferencesData holds the inner object with the two sections;
// the name is kept apart from it. Changing a key makes existing profiles unreadable.
const QString kNameKey = QStringLiteral("name");
const QString kProfileKey = QStringLiteral("ZN_PreferenceProfile");
const QString kUserDefaultsKey = QStringLiteral("ZN_UserDefaults");
const QString kProjectSettingsKey = QStringLiteral("ZN_ProjectSettings");

QString defaultProfileName()
{
    return QStringLiteral("No Name");
}

// A profile is a few kilobytes; far larger files are not profiles.
constexpr qint64 kMaximumProfileBytes = qint64(8) << 20;

ZNError invalidProfileError()
{
    return ZNError(kZNPreferenceProfileInvalidError, QStringLiteral("Invalid user preferences profile file"));
}

// A single-precision value as the number a reader expects to see: 0.4f is written as 0.4, not
// as the double nearest to the float (0.4000000059604645).
double widenFloat(float value)
{
    // JSON has no infinity or NaN, so these become 0.
    if (!std::isfinite(value))
        return 0.0;
    // to_chars without a precision gives the shortest text that reads back as the same float,
    // which fits easily in 32 characters. Parsing that text as a double gives the nearest double
    // to the short decimal.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double result = 0.0;
    std::from_chars(text, written.ptr, result);
    return result;
}

// Doubles beyond this cannot become a qint64 (2^63, exactly representable).
constexpr double kIntegerLimit = 9223372036854775808.0;

bool fitsInteger(const QJsonValue& value)
{
    // The bound is strict because 2^63 is one more than the largest qint64, and converting a
    // double outside the range is undefined behaviour. Fractions pass this test; integerOf cuts
    // them off.
    return value.isDouble() && std::fabs(value.toDouble()) < kIntegerLimit;
}

qint64 integerOf(const QJsonValue& value)
{
    // The cast drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. A missing entry,
    // a value that is no number or one out of range gives 0.
    return fitsInteger(value) ? static_cast<qint64>(value.toDouble()) : 0;
}

bool truthOf(const QJsonValue& value)
{
    return value.isBool() ? value.toBool() : value.toDouble() != 0.0;
}

// A stored value as JSON; nothing for a value that has no JSON form. Object defaults are kept
// as JSON-ready values; data that holds JSON text is read as that JSON.
std::optional<QJsonValue> jsonFromVariant(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::Float:
        // Floats have their own case so that they are written in short decimal form; sharing the
        // double case would put the widened digits in the file.
        return QJsonValue(widenFloat(value.toFloat()));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
        return QJsonValue(value.toDouble());
    case QMetaType::QString:
        return QJsonValue(value.toString());
    case QMetaType::QByteArray: {
        QJsonParseError parseError;
        // Bytes that do not parse as JSON count as having no JSON form, so the callers leave the
        // entry out instead of storing it as text.
        const QJsonDocument document = QJsonDocument::fromJson(value.toByteArray(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            return std::nullopt;
        return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    }
    default:
        break;
    }
    // The remaining types, such as lists and maps, rely on Qt's own conversion; a null result is
    // treated as no JSON form.
    const QJsonValue json = QJsonValue::fromVariant(value);
    if (json.isNull() || json.isUndefined())
        return std::nullopt;
    return json;
}

// What is wrong with a profile entry for a user default of that type, or nothing.
const char* userDefaultProblem(const QJsonValue& value, ZNPreferenceType type)
{
    switch (type) {
    case ZNPreferenceType::Flag:
        return value.isBool() || value.isDouble() ? nullptr : "a flag must be true, false or a number";
    case ZNPreferenceType::Integer:
        return fitsInteger(value) ? nullptr : "an integer must be a number within the 64-bit range";
    // The limit comes from the later narrowing to float, which is undefined for larger values:
    // 1e39 is refused, while 1e38 passes.
    case ZNPreferenceType::Float:
        return value.isDouble() && std::fabs(value.toDouble()) <= std::numeric_limits<float>::max()
                   ? nullptr
                   : "a float must be a number within the single-precision range";
    case ZNPreferenceType::Double:
        return value.isDouble() ? nullptr : "a double must be a number";
    case ZNPreferenceType::Text:
        return value.isString() ? nullptr : "a text must be a string";
    case ZNPreferenceType::Object:
        return value.isNull() || value.isUndefined() ? "an object value must not be null" : nullptr;
    }
    return "unknown type";
}

// Stricter than checkShape, which accepts a flag, number or text for any setting: here the
// document's kind for the key decides. A text "5" for an integer setting passes there and is
// refused here.
const char* projectSettingProblem(const QJsonValue& value, PreferenceProjectDocument::SettingKind kind)
{
    using Kind = PreferenceProjectDocument::SettingKind;
    switch (kind) {
    case Kind::Flag:
        return value.isBool() || value.isDouble() ? nullptr : "a flag must be true, false or a number";
    case Kind::Integer:
        return fitsInteger(value) ? nullptr : "an integer must be a number within the 64-bit range";
    case Kind::Real:
    case Kind::Number:
        return value.isDouble() ? nullptr : "a number is expected";
    case Kind::Text:
        return value.isString() ? nullptr : "a text must be a string";
    }
    return "unknown kind";
}

// Expects a value that projectSettingProblem has accepted; otherwise a wrong kind silently becomes
// false, 0 or an empty text.
QVariant projectSettingValue(const QJsonValue& value, PreferenceProjectDocument::SettingKind kind)
{
    using Kind = PreferenceProjectDocument::SettingKind;
    switch (kind) {
    case Kind::Flag:
        return truthOf(value);
    case Kind::Integer:
        return integerOf(value);
    case Kind::Real:
    case Kind::Number:
        return value.toDouble();
    case Kind::Text:
        return value.toString();
    }
    return {};
}

// Logs the exact place and reason, while the caller gets the same general error for every refusal.
// The result of fail is passed on so that the checks can return it directly as their failure.
bool refuse(ZNError* error, const QString& where, const QString& why)
{
    qCWarning(lcCommon).noquote() << "Preference profile refused:" << where << why;
    return fail(error, invalidProfileError());
}

// The shape every profile must have, whatever the current document: an object with an optional
// text "name" and "ZN_PreferenceProfile" holding the two objects; user defaults of the kinds of
// the type table; project settings as plain numbers, flags or texts.
bool checkShape(const QJsonObject& file, const QMap<QString, ZNPreferenceType>& types, ZNError* error)
{
    // A missing name is allowed, which also lets checkUserDefaults pass an object without one.
    if (file.contains(kNameKey) && !file.value(kNameKey).isString())
        return refuse(error, kNameKey, QStringLiteral("must be a text"));
    const QJsonValue data = file.value(kProfileKey);
    if (!data.isObject())
        return refuse(error, kProfileKey, QStringLiteral("must be an object"));
    // A missing section reads as undefined, which is no object, so both sections must be present
    // even when they are empty.
    const QJsonValue defaults = data.toObject().value(kUserDefaultsKey);
    const QJsonValue settings = data.toObject().value(kProjectSettingsKey);
    if (!defaults.isObject())
        return refuse(error, kUserDefaultsKey, QStringLiteral("must be an object"));
    if (!settings.isObject())
        return refuse(error, kProjectSettingsKey, QStringLiteral("must be an object"));
    const QJsonObject defaultsObject = defaults.toObject();
    for (auto it = defaultsObject.begin(); it != defaultsObject.end(); ++it) {
        const auto type = types.constFind(it.key());
        if (type == types.constEnd())
            continue; // a key of a newer version: nothing here reads it
        if (const char* problem = userDefaultProblem(it.value(), *type))
            return refuse(error, it.key(), QString::fromLatin1(problem));
    }
    const QJsonObject settingsObject = settings.toObject();
    for (auto it = settingsObject.begin(); it != settingsObject.end(); ++it) {
        // This refuses null, lists and nested objects. The exact kind of a setting is known only
        // to a document, so checkProjectSettings tests that later.
        const QJsonValue& v = it.value();
        if (!v.isBool() && !v.isDouble() && !v.isString())
            return refuse(error, it.key(), QStringLiteral("a setting must be a flag, a number or a text"));
    }
    return true;
}

// Missing data or a missing section gives an empty object, so callers can look up keys without
// testing first.
QJsonObject section(const std::optional<QJsonObject>& data, const QString& key)
{
    return data ? data->value(key).toObject() : QJsonObject();
}

} // namespace

ZNPreferenceProfile::ZNPreferenceProfile() : ZNPreferenceProfile(ZNPreferenceExportManager::sharedManager())
{
}

ZNPreferenceProfile::ZNPreferenceProfile(const ZNPreferenceExportManager& registry)
    : m_registry(&registry), m_name(defaultProfileName())
{
}

QString ZNPreferenceProfile::URL() const
{
    // Only a leading "~" alone or before a slash is expanded; "~x/file" is returned unchanged.
    // mid(1) keeps the slash, so "~/a.znpref" becomes the home path followed by "/a.znpref".
    if (m_path == u"~" || m_path.startsWith(u"~/"))
        return QDir::homePath() + m_path.mid(1);
    return m_path;
}

// Stores paths under the home folder with "~", the reverse of URL(), so the kept path does not
// depend on where home is. The slash in the prefix test matters: with home "/home/a", "/home/a/p"
// becomes "~/p", but "/home/ab/p" stays whole.
void ZNPreferenceProfile::setURL(const QString& filePath)
{
    const QString home = QDir::homePath();
    if (filePath == home)
        m_path = QStringLiteral("~");
    else if (filePath.startsWith(home + u'/'))
        m_path = u'~' + filePath.mid(home.size());
    else
        m_path = filePath;
}

QJsonObject ZNPreferenceProfile::dictionaryRepresentationForExport() const
{
    QJsonObject file;
    // A profile loaded without a name holds an empty one, so the placeholder is put in here when
    // it is written.
    file.insert(kNameKey, m_name.isEmpty() ? defaultProfileName() : m_name);
    if (m_preferencesData)
        file.insert(kProfileKey, *m_preferencesData);
    return file;
}

size_t ZNPreferenceProfile::hash() const
{
    // Uses the stored path alone, so a change of name or preferences does not alter the hash, but
    // setURL can.
    return qHash(m_path);
}

bool ZNPreferenceProfile::loadProfileFromFile(ZNError* error)
{
    const Expected<QByteArray> bytes = readRegularFile(URL(), kMaximumProfileBytes);
    if (!bytes) {
        // The underlying reason goes only to the log; the caller receives a general read error.
        qCWarning(lcCommon).noquote() << "Preference profile not read:" << bytes.error().message;
        return fail(error, ZNError(kZNPreferenceProfileReadError,
                                   QStringLiteral("Failed to load user preferences profile from file")));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return refuse(
            error, m_path,
            QStringLiteral("is not JSON (offset %1: %2)").arg(parseError.offset).arg(parseError.errorString()));
    if (!document.isObject())
        return refuse(error, m_path, QStringLiteral("does not hold a JSON object"));
    const QJsonObject content = document.object();
    if (!checkShape(content, m_registry->userDefaultsKeyAndTypeDictionary(), error))
        return false;
    // Members change only after every check has passed, so a failed load leaves the earlier name
    // and preferences in place.
    m_name = content.value(kNameKey).toString();
    m_preferencesData = content.value(kProfileKey).toObject();
    return true;
}

bool ZNPreferenceProfile::saveProfileToFile(ZNError* error) const
{
    const QByteArray json = QJsonDocument(dictionaryRepresentationForExport()).toJson(QJsonDocument::Indented);
    // QSaveFile writes to a temporary file and replaces the target on commit. If opening or
    // writing fails, commit is not reached and an existing profile keeps its content.
    QSaveFile file(URL());
    // Unbuffered, so a short write shows at once: a buffered QSaveFile can commit a truncated file
    // when its final flush fails.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(json) != json.size() || !file.commit())
        return fail(error, ZNError(kZNPreferenceProfileWriteError,
                                   QStringLiteral("Failed to write user preferences profile to file")));
    return true;
}

void ZNPreferenceProfile::setBoolForKey(const QString& key, QJsonObject& to) const
{
    to.insert(key, m_registry->userDefaults().boolForKey(key));
}

void ZNPreferenceProfile::setIntegerForKey(const QString& key, QJsonObject& to) const
{
    to.insert(key, m_registry->userDefaults().integerForKey(key));
}

void ZNPreferenceProfile::setFloatForKey(const QString& key, QJsonObject& to) const
{
    // Narrowing first makes the exported number the one a float can hold: a stored 0.123456789 is
    // written as 0.12345679.
    to.insert(key, widenFloat(static_cast<float>(m_registry->userDefaults().doubleForKey(key))));
}

void ZNPreferenceProfile::setDoubleForKey(const QString& key, QJsonObject& to) const
{
    to.insert(key, m_registry->userDefaults().doubleForKey(key));
}

void ZNPreferenceProfile::setStringForKey(const QString& key, QJsonObject& to) const
{
    const UserDefaults& defaults = m_registry->userDefaults();
    // An unset text is left out instead of being written as an empty one, so applying the profile
    // can tell the two apart.
    if (defaults.objectForKey(key).isValid())
        to.insert(key, defaults.stringForKey(key));
}

void ZNPreferenceProfile::setObjectForKey(const QString& key, QJsonObject& to) const
{
    const QVariant stored = m_registry->userDefaults().objectForKey(key);
    if (!stored.isValid())
        return;
    // Leaving out one value that cannot be converted keeps the rest of the export usable; on
    // applying, its key is treated like any other missing key.
    if (std::optional<QJsonValue> json = jsonFromVariant(stored))
        to.insert(key, *json);
    else
        qCWarning(lcCommon).noquote() << "Preference" << key
                                      << "is left out of the profile: its value has no JSON form";
}

void ZNPreferenceProfile::updateBoolForKey(const QString& key, const QJsonObject& from) const
{
    // A missing flag is written as false, not left alone. writeUserDefaults has by then filled in
    // the factory values, so this affects only keys without one.
    m_registry->userDefaults().setBool(key, from.contains(key) && truthOf(from.value(key)));
}

void ZNPreferenceProfile::updateIntegerForKey(const QString& key, const QJsonObject& from) const
{
    m_registry->userDefaults().setInteger(key, integerOf(from.value(key)));
}

void ZNPreferenceProfile::updateFloatForKey(const QString& key, const QJsonObject& from) const
{
    // Uses the same rounding as setFloatForKey, so exporting and applying a float gives back the
    // same number. The value must already be within float range, which userDefaultProblem ensures.
    m_registry->userDefaults().setDouble(key, widenFloat(static_cast<float>(from.value(key).toDouble())));
}

void ZNPreferenceProfile::updateDoubleForKey(const QString& key, const QJsonObject& from) const
{
    m_registry->userDefaults().setDouble(key, from.value(key).toDouble());
}

void ZNPreferenceProfile::updateStringForKey(const QString& key, const QJsonObject& from) const
{
    // Without a text entry the user's own value is removed instead of being set to an empty text,
    // mirroring setStringForKey, which leaves unset texts out.
    if (from.value(key).isString())
        m_registry->userDefaults().setString(key, from.value(key).toString());
    else
        m_registry->userDefaults().removeObject(key);
}

void ZNPreferenceProfile::updateObjectForKey(const QString& key, const QJsonObject& from) const
{
    const QJsonValue value = from.value(key);
    // A missing key reads as undefined and clears the stored object; lists and objects are stored
    // as the variant lists and maps that toVariant makes.
    if (value.isNull() || value.isUndefined())
        m_registry->userDefaults().removeObject(key);
    else
        m_registry->userDefaults().setObject(key, value.toVariant());
}

// Reads one user default by its profile type; update is the counterpart for writing. The two must
// pair the same types with matching methods, or a profile would not restore what it saved. A
// number outside the enum does nothing.
void ZNPreferenceProfile::collect(const QString& key, int type, QJsonObject& to) const
{
    switch (static_cast<ZNPreferenceType>(type)) {
    case ZNPreferenceType::Flag:
        setBoolForKey(key, to);
        break;
    case ZNPreferenceType::Integer:
        setIntegerForKey(key, to);
        break;
    case ZNPreferenceType::Float:
        setFloatForKey(key, to);
        break;
    case ZNPreferenceType::Double:
        setDoubleForKey(key, to);
        break;
    // A text default is collected as text, so what a profile holds always passes its own check.
    case ZNPreferenceType::Text:
        setStringForKey(key, to);
        break;
    case ZNPreferenceType::Object:
        setObjectForKey(key, to);
        break;
    }
}

void ZNPreferenceProfile::update(const QString& key, int type, const QJsonObject& from) const
{
    switch (static_cast<ZNPreferenceType>(type)) {
    case ZNPreferenceType::Flag:
        updateBoolForKey(key, from);
        break;
    case ZNPreferenceType::Integer:
        updateIntegerForKey(key, from);
        break;
    case ZNPreferenceType::Float:
        updateFloatForKey(key, from);
        break;
    case ZNPreferenceType::Double:
        updateDoubleForKey(key, from);
        break;
    case ZNPreferenceType::Text:
        updateStringForKey(key, from);
        break;
    case ZNPreferenceType::Object:
        updateObjectForKey(key, from);
        break;
    }
}

void ZNPreferenceProfile::updateToCurrentValues()
{
    // Both sections are inserted even when empty, since checkShape demands them; with no current
    // document the settings section is simply {}.
    QJsonObject data;
    data.insert(kUserDefaultsKey, currentUserDefaultValues());
    data.insert(kProjectSettingsKey, currentProjectSettings());
    m_preferencesData = data;
}

QJsonObject ZNPreferenceProfile::currentUserDefaultValues() const
{
    QJsonObject values;
    // Only typed keys are visited, so registered keys without a profile type never reach a file.
    const QMap<QString, ZNPreferenceType> types = m_registry->userDefaultsKeyAndTypeDictionary();
    for (auto it = types.begin(); it != types.end(); ++it)
        collect(it.key(), static_cast<int>(it.value()), values);
    return values;
}

QJsonObject ZNPreferenceProfile::currentProjectSettings() const
{
    QJsonObject values;
    const PreferenceProjectDocument* document = m_registry->currentDocument();
    if (!document)
        return values;
    for (const QString& key : document->settingKeys()) {
        // Keys that the settings entity lacks are passed over. Empty attributes have no JSON form
        // and are left out as well, and writeProjectSettings later reads such a gap as "empty".
        if (!document->settingKind(key))
            continue;
        if (std::optional<QJsonValue> json = jsonFromVariant(document->settingValue(key)))
            values.insert(key, *json);
    }
    return values;
}

bool ZNPreferenceProfile::checkUserDefaults(ZNError* error) const
{
    if (!m_preferencesData)
        return refuse(error, m_path, QStringLiteral("holds no preferences"));
    // checkShape expects a whole file, so the data is wrapped again under its key. Checking here
    // as well as on loading covers data that did not come from a file and a profile that was never
    // filled.
    QJsonObject file;
    file.insert(kProfileKey, *m_preferencesData);
    return checkShape(file, m_registry->userDefaultsKeyAndTypeDictionary(), error);
}

bool ZNPreferenceProfile::checkProjectSettings(ZNError* error) const
{
    // The general check comes first, so the section read below is known to be an object holding
    // only flags, numbers and texts.
    if (!checkUserDefaults(error))
        return false;
    const PreferenceProjectDocument* document = m_registry->currentDocument();
    // Without a document there are no kinds to compare with, and writeProjectSettings will write
    // nothing either.
    if (!document)
        return true;
    const QJsonObject settings = section(m_preferencesData, kProjectSettingsKey);
    for (const QString& key : document->settingKeys()) {
        const std::optional<PreferenceProjectDocument::SettingKind> kind = document->settingKind(key);
        if (!kind || !settings.contains(key))
            continue;
        if (const char* problem = projectSettingProblem(settings.value(key), *kind))
            return refuse(error, key, QString::fromLatin1(problem));
    }
    return true;
}

// Writes every typed key, not only those in the profile, so the result does not depend on earlier
// user values. Must follow a successful check, as wrong kinds would be converted silently.
void ZNPreferenceProfile::writeUserDefaults() const
{
    QJsonObject entries = section(m_preferencesData, kUserDefaultsKey);
    // A profile from an older version lacks newer keys: those go back to their factory values.
    const QVariantMap factory = m_registry->userDefaultsKeyAndFactoryDefaultValuesDictionary();
    // Only gaps are filled, so the profile's own entries win. Factory values pass through JSON so
    // that one update path serves both sources. A typed key with neither entry nor factory value
    // ends as false, 0 or removed, depending on its type.
    for (auto it = factory.begin(); it != factory.end(); ++it)
        if (!entries.contains(it.key()))
            if (std::optional<QJsonValue> json = jsonFromVariant(it.value()))
                entries.insert(it.key(), *json);
    const QMap<QString, ZNPreferenceType> types = m_registry->userDefaultsKeyAndTypeDictionary();
    // The type table drives the loop, so entries with unknown keys, and factory keys without a
    // type, are never written.
    for (auto it = types.begin(); it != types.end(); ++it)
        update(it.key(), static_cast<int>(it.value()), entries);
}

void ZNPreferenceProfile::writeProjectSettings() const
{
    const QJsonObject settings = section(m_preferencesData, kProjectSettingsKey);
    // An empty section, as saved when no document was open, leaves the settings untouched; without
    // this return the loop below would clear every attribute.
    if (settings.isEmpty()) {
        qCInfo(lcCommon, "No entries for project settings. Ignore");
        return;
    }
    PreferenceProjectDocument* document = m_registry->currentDocument();
    if (!document)
        return;
    for (const QString& key : document->settingKeys()) {
        const std::optional<PreferenceProjectDocument::SettingKind> kind = document->settingKind(key);
        if (!kind)
            continue;
        // Once the section has any entry, a key missing from it is cleared with an invalid
        // QVariant. With only "a" in the profile and the document offering "a" and "b", "a" is set
        // and "b" becomes empty.
        document->setSettingValue(key, settings.contains(key) ? projectSettingValue(settings.value(key), *kind)
                                                              : QVariant());
    }
}

bool ZNPreferenceProfile::applyProfile(ZNError* error) const
{
    // This covers both sections, so a bad project setting stops the user defaults from being
    // written too, and a refused profile changes nothing.
    if (!checkProjectSettings(error))
        return false;
    writeUserDefaults();
    writeProjectSettings();
    return true;
}

bool ZNPreferenceProfile::applyProfileToUserDefaults(ZNError* error) const
{
    // Kinds of project settings are not compared with the document here, so a profile whose
    // settings do not suit the current project can still supply its user defaults.
    if (!checkUserDefaults(error))
        return false;
    writeUserDefaults();
    return true;
}

bool ZNPreferenceProfile::applyProfileToProjectSettings(ZNError* error) const
{
    // The check includes the user defaults, so a bad entry there refuses the profile although only
    // settings would be written. With no current document this succeeds without writing.
    if (!checkProjectSettings(error))
        return false;
    writeProjectSettings();
    return true;
}

} // namespace zn
