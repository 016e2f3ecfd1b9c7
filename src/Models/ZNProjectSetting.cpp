/*
 * Implements the settings of a project on top of one macro table, whose rows give each attribute
 * its name, kind, factory value and notification groups. Values come in from the factory column or
 * from a JSON copy in the user defaults, and didChangeValue turns each change into the
 * notifications of its groups and into announcements for the keys derived from it. Three later
 * groups of settings have their own defaults, which can also be filled in without undo when a
 * project lacks them. Colours, fonts and scroll times are not stored as such but worked out from
 * stored text and speeds. The toggles and speed steps at the end read the present value, treat an
 * unset one as off or zero, and store the next.
 */
#include "Models/ZNProjectSetting.h"

#include "Common/Utilities/ColorText.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNProject.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

namespace G = ZNSettingGroup;

// A factory value written in single precision, as the settings have always held them.
QVariant single(double v)
{
    // The result is a double that carries only single precision: 0.1 becomes 0.10000000149..., so
    // it does not equal the literal 0.1, while 0.5 passes unchanged. Comparisons with a factory
    // value have to go through the same rounding.
    return QVariant(double(float(v)));
}

QVariant text(const char* v)
{
    return QVariant(QString::fromLatin1(v));
}

// An invalid QVariant means no value at all, as distinct from zero or empty text;
// storeUserSettings writes such a value as null.
QVariant none()
{
    return QVariant();
}

// "Monaco" is rare outside macOS; any installed font of that name wins, else the fixed font.
QVariant timeCodeFont()
{
    const QString monaco = QStringLiteral("Monaco");
    if (QFontDatabase::families().contains(monaco))
        return monaco;
    // QFontInfo names the family that is really used for the system's fixed font, so an actual
    // family name is stored and not an alias.
    return QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
}

// Time of the last store, kept in the same JSON object as the settings. storeUserSettings inserts
// it last, so it would replace a setting of the same key.
const QString kUpdatedAt = QStringLiteral("updatedAt");

QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* n : list)
        out << QString::fromLatin1(n);
    return out;
}

// The three late groups, each in the order its defaults are applied.
const QStringList& progressKeys()
{
    // applyDefaultSettings takes the keys of this list and of the next two out of its general pass
    // and applies them group by group. A key added to a group belongs in its list, or it is not
    // filled in for a project that lacks the group.
    static const QStringList keys =
        names({"videoProgressLineMode", "videoProgressPosition", "videoProgressWidth", "videoProgressFontSize",
               "videoProgressColorMode", "videoProgressDuration", "videoProgressColor", "videoProgressTransparency",
               "videoProgressBackgroundColor", "videoProgressTriggerMode"});
    return keys;
}

const QStringList& telepromptKeys()
{
    static const QStringList keys = names(
        {"videoTelepromptLineMode", "videoTelepromptScrollSpeed", "videoTelepromptScrollMode", "videoTelepromptFont",
         "videoTelepromptFontSize", "videoTelepromptTransparency", "videoTelepromptCustomTextColor",
         "videoTelepromptColorMode", "videoTelepromptBackgroundColor", "videoTelepromptTriggerPosition"});
    return keys;
}

const QStringList& recordIndicatorKeys()
{
    static const QStringList keys =
        names({"videoRecordIndicatorShow", "videoRecordIndicatorSize", "videoRecordIndicatorTransparency",
               "videoRecordIndicatorPosition", "videoRecordIndicatorColor", "videoRecordIndicatorBlinkAlpha",
               "videoRecordIndicatorBlinkRate"});
    return keys;
}

QFont namedFontOrSystem(const std::optional<QString>& name)
{
    // An unknown family is caught here because QFont would accept it and quietly substitute
    // another. A missing or empty name takes the same way out, to the general system font at the
    // same 12 points.
    if (name && !name->isEmpty() && QFontDatabase::families().contains(*name))
        return QFont(*name, 12);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(12);
    return font;
}

double speedToTime(const std::optional<double>& speed)
{
    // Speed and time are reciprocal: a speed of 100 gives 5.0, and the setters turn 5.0 back into
    // 100. An unset, zero or negative speed gives 0.0 and avoids the division.
    return speed && *speed > 0 ? 500.0 / *speed : 0.0;
}

} // namespace

ZNProject* ZNProjectSetting::project() const
{
    return get(Project);
}

void ZNProjectSetting::setProject(ZNProject* project)
{
    set(Project, project);
}

// --------------------------------------------------------------- the settings as a whole

QStringList ZNProjectSetting::settingKeys()
{
    // Without these two keys, the zoom scale and the window size are neither reset by
    // applyDefaultSettings nor written by storeUserSettings. applyUserSettings checks against the
    // full table, so it would still take them from a stored map.
    static const QStringList keys = [] {
        QStringList out;
        for (const auto& row : attributeTable())
            out << QString::fromLatin1(row.name);
        out.removeAll(QStringLiteral("timelineZoomScale"));
        out.removeAll(QStringLiteral("windowSize"));
        return out;
    }();
    return keys;
}

void ZNProjectSetting::setFactoryValues(const QStringList& keys)
{
    // A key without a row in the table is passed over silently, so a misspelt name in one of the
    // lists leaves its setting as it was.
    for (const QString& key : keys)
        if (const ZNProjectSettingAttributeInfo* info = attributeInfo(key))
            setValue(key, info->factoryValue());
}

// Missing and unreadable user settings both lead to the defaults. When user settings exist, the
// defaults are not laid beneath them: a key absent from the stored map keeps its present value.
void ZNProjectSetting::applySettings()
{
    if (userSettings())
        applyUserSettings();
    else
        applyDefaultSettings();
}

void ZNProjectSetting::applyDefaultSettings()
{
    // The late groups are taken out first so that their keys are not set twice, since a change to
    // a setting can post notifications. The project state is no row of the table and is emptied
    // separately at the end.
    QStringList keys = settingKeys();
    for (const QStringList* late : {&progressKeys(), &telepromptKeys(), &recordIndicatorKeys()})
        for (const QString& key : *late)
            keys.removeAll(key);
    setFactoryValues(keys);
    applyProgressDefaultSettings();
    applyTelepromptDefaultSettings();
    applyRecordIndicatorDefaultSettings();
    setProjectState(QVariantMap());
}

void ZNProjectSetting::applyUserSettings()
{
    const auto settings = userSettings();
    if (!settings)
        return;
    for (auto it = settings->constBegin(); it != settings->constEnd(); ++it) {
        // Keys that the table does not know are skipped, so a stored map may hold more than the
        // settings, such as its time stamp.
        if (!attributeInfo(it.key()) || !it.value().isValid())
            continue;
        // JSON null arrives as a valid variant that holds a null pointer, which would pass the
        // check above as a value. It becomes an empty QVariant, so a setting stored as unset
        // clears the one in the project.
        const bool isNull = it.value().typeId() == QMetaType::Nullptr;
        setValue(it.key(), isNull ? QVariant() : it.value());
    }
}

void ZNProjectSetting::applyMigrationDefaultSettings()
{
    // Lasts until the method returns, so the pending changes are processed while undo registration
    // is still paused; processed later, the filled-in defaults could turn up as a step the user
    // never made. Without a context the values are still set.
    ZNUndoRegistrationPause pause(context());
    applyProgressDefaultSettingsIfShould();
    applyTelepromptDefaultSettingsIfShould();
    applyRecordIndicatorDefaultSettingsIfShould();
    if (context())
        context()->processPendingChanges();
}

void ZNProjectSetting::applyProgressDefaultSettingsIfShould()
{
    // The line mode stands for the whole group. When it is unset, all ten keys are set, including
    // any that already had a value; when it is set, the others are left alone even if some are
    // missing.
    if (!videoProgressLineMode())
        applyProgressDefaultSettings();
}

void ZNProjectSetting::applyProgressDefaultSettings()
{
    setFactoryValues(progressKeys());
}

void ZNProjectSetting::applyTelepromptDefaultSettingsIfShould()
{
    if (!videoTelepromptLineMode())
        applyTelepromptDefaultSettings();
}

void ZNProjectSetting::applyTelepromptDefaultSettings()
{
    setFactoryValues(telepromptKeys());
}

void ZNProjectSetting::applyRecordIndicatorDefaultSettingsIfShould()
{
    // The test is for a missing value, not for false: an indicator that was switched off counts as
    // present and keeps its settings.
    if (!videoRecordIndicatorShow())
        applyRecordIndicatorDefaultSettings();
}

void ZNProjectSetting::applyRecordIndicatorDefaultSettings()
{
    setFactoryValues(recordIndicatorKeys());
}

// Gives nothing both when no settings are stored and when the text is not a JSON object. An empty
// object is different: it yields an empty map, which counts as user settings, so applySettings
// then changes nothing.
std::optional<QVariantMap> ZNProjectSetting::userSettings()
{
    const QVariant stored = UserDefaults::standard().objectForKey(QString::fromLatin1(kZNUserSettingsKey));
    if (!stored.isValid())
        return std::nullopt;
    // storeUserSettings writes text, but a value held as raw bytes is read as well and goes to the
    // parser without a detour through QString.
    const QByteArray bytes =
        stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : stored.toString().toUtf8();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCWarning(lcModels) << "Unreadable user settings:" << error.errorString();
        return std::nullopt;
    }
    QVariantMap map = doc.object().toVariantMap();
    // JSON has no date type, so the time stamp is stored as ISO text with milliseconds and turned
    // back into a QDateTime here.
    if (map.contains(kUpdatedAt))
        map.insert(kUpdatedAt, QDateTime::fromString(map.value(kUpdatedAt).toString(), Qt::ISODateWithMs));
    return map;
}

void ZNProjectSetting::storeUserSettings() const
{
    QJsonObject object;
    for (const QString& key : settingKeys()) {
        const QVariant v = value(key);
        // An unset value is written as null and not left out, because applyUserSettings clears an
        // attribute for null but leaves it untouched when the key is missing.
        object.insert(key, v.isValid() ? QJsonValue::fromVariant(v) : QJsonValue(QJsonValue::Null));
    }
    if (object.isEmpty())
        return;
    object.insert(kUpdatedAt, appClock().currentDateTimeUtc().toString(Qt::ISODateWithMs));
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(QString::fromLatin1(kZNUserSettingsKey),
                       QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    defaults.sync();
}

void ZNProjectSetting::removeUserSettings()
{
    UserDefaults::standard().removeObject(QString::fromLatin1(kZNUserSettingsKey));
}

void ZNProjectSetting::didChangeValue(const QString& key)
{
    ManagedObject::didChangeValue(key);
    if (const ZNProjectSettingAttributeInfo* info = attributeInfo(key)) {
        NotificationCenter& center = NotificationCenter::defaultCenter();
        // The groups are a bit mask, walked from the lowest bit up: a mask of 5, binary 101, posts
        // the notifications at positions 0 and 2 of groupNotificationName, in that order.
        for (int bit = 0; bit < G::Count; ++bit) {
            const quint32 group = 1u << bit;
            if (!(info->groups & group))
                continue;
            // Observers can filter by the posted object. It is this setting for most groups, but
            // the project's document object for audio blocks and chase, and null for these two
            // while there is no project.
            const void* object = this;
            if (group == G::AudioBlocks || group == G::Chase) {
                const ZNProject* p = project();
                object = p ? p->documentObject() : nullptr;
            } else if (group == G::ColourTable) {
                // The colour table is loaded before the notification goes out, so listeners find
                // the new colours. With no project, or when loading reports failure, this group is
                // skipped and the remaining ones still get theirs.
                ZNProject* p = project();
                if (!p || !p->loadCharacterColorTable())
                    continue;
            }
            center.post(QString::fromLatin1(groupNotificationName(bit)), object);
        }
    }
    // Derived keys have no storage and so no change of their own; controls bound to them learn of
    // it here. For colours the computed key is looked up first, since an attribute may end in
    // Color without having a colour property.
    if (key == QStringLiteral("videoScrollTextSpeed"))
        announce(QStringLiteral("videoScrollingSpeedInTime"));
    else if (key == QStringLiteral("videoTelepromptScrollSpeed"))
        announce(QStringLiteral("videoTelepromptScrollingSpeedInTime"));
    else if (key.endsWith(QStringLiteral("Color")) && entity().computed(key + QStringLiteral("AsSystemColor")))
        announce(key + QStringLiteral("AsSystemColor"));
}

// --------------------------------------------------------------- derived values

#define ZN_SETTING_COLOUR_DEFINITIONS(property, Property, attribute, fallback)                                         \
    QColor ZNProjectSetting::property() const                                                                          \
    {                                                                                                                  \
        const auto text = attribute();                                                                                 \
        return text ? colorFromHexadecimalValue(*text) : fallback;                                                     \
    }                                                                                                                  \
    void ZNProjectSetting::set##Property(const QColor& colour)                                                         \
    {                                                                                                                  \
        set(Keys::attribute,                                                                                           \
            colour.isValid() ? std::optional<QString>(hexadecimalValueOfAnNSColor(colour)) : std::nullopt);            \
    }
// Makes a getter and a setter for each colour. An unset attribute reads as the fallback of its
// row, and setting an invalid colour clears the attribute, so the next read gives that fallback
// again.
ZN_PROJECT_SETTING_COLOURS(ZN_SETTING_COLOUR_DEFINITIONS)
#undef ZN_SETTING_COLOUR_DEFINITIONS

QColor ZNProjectSetting::colourProperty(const ZNProjectSetting& setting, const QString& name, bool* known)
{
    // Set ahead of the comparisons because each match returns at once; the reset below is reached
    // by unknown names alone. Callers need the flag, as an invalid colour may also be the value of
    // a known name.
    if (known)
        *known = true;
#define ZN_SETTING_COLOUR_GET(property, Property, attribute, fallback)                                                 \
    if (name == QLatin1String(#property))                                                                              \
        return setting.property();
    ZN_PROJECT_SETTING_COLOURS(ZN_SETTING_COLOUR_GET)
#undef ZN_SETTING_COLOUR_GET
    if (known)
        *known = false;
    return {};
}

bool ZNProjectSetting::setColourProperty(ZNProjectSetting& setting, const QString& name, const QColor& colour)
{
// Each colour adds one comparison; a name that matches none falls through to false and leaves the
// setting untouched.
#define ZN_SETTING_COLOUR_SET(property, Property, attribute, fallback)                                                 \
    if (name == QLatin1String(#property)) {                                                                            \
        setting.set##Property(colour);                                                                                 \
        return true;                                                                                                   \
    }
    ZN_PROJECT_SETTING_COLOURS(ZN_SETTING_COLOUR_SET)
#undef ZN_SETTING_COLOUR_SET
    return false;
}

// ZNProjectModel declares a computed key for each of these names, so a new row in the colour table
// reaches bound controls without a change there.
QStringList ZNProjectSetting::colourPropertyNames()
{
    QStringList out;
#define ZN_SETTING_COLOUR_NAME(property, Property, attribute, fallback) out << QStringLiteral(#property);
    ZN_PROJECT_SETTING_COLOURS(ZN_SETTING_COLOUR_NAME)
#undef ZN_SETTING_COLOUR_NAME
    return out;
}

QFont ZNProjectSetting::videoScrollingTextFont() const
{
    return namedFontOrSystem(videoScrollTextFontName());
}

QFont ZNProjectSetting::videoTimeCodeFontAsSystemFont() const
{
    return namedFontOrSystem(videoTimeCodeFont());
}

double ZNProjectSetting::videoScrollingSpeedInTime() const
{
    return speedToTime(videoScrollTextSpeed());
}

void ZNProjectSetting::setVideoScrollingSpeedInTime(double time)
{
    // Zero, negative, infinite and NaN times have no usable speed, so they are ignored and the old
    // speed stays. A time of 2.5 stores 500 / 2.5 = 200.
    if (std::isfinite(time) && time > 0)
        setVideoScrollTextSpeed(500.0 / time);
}

double ZNProjectSetting::videoTelepromptScrollingSpeedInTime() const
{
    return speedToTime(videoTelepromptScrollSpeed());
}

void ZNProjectSetting::setVideoTelepromptScrollingSpeedInTime(double time)
{
    if (std::isfinite(time) && time > 0)
        setVideoTelepromptScrollSpeed(500.0 / time);
}

void ZNProjectSetting::setSteppedScrollSpeed(double speed)
{
    // A step at a limit stores the same speed; listeners still hear of the step.
    if (videoScrollTextSpeed() == speed)
        announce(Keys::videoScrollTextSpeed.name());
    else
        setVideoScrollTextSpeed(speed);
}

namespace {
// The stored speed comes from files: keep its conversion to an integer defined.
qint64 wholeScrollSpeed(double stored)
{
    if (!std::isfinite(stored))
        return 0;
    // The clamp has to come before the cast, since converting a double beyond the range of qint64
    // is undefined. The fraction is cut off toward zero: a stored 47.9 counts as 47, and a step up
    // makes 57.
    return qint64(std::trunc(std::clamp(stored, -1e9, 1e9)));
}
} // namespace

void ZNProjectSetting::increaseScrollSpeed()
{
    // An unset speed counts as 0, so the first step gives 10. The limit holds for whatever was
    // stored: 995 goes to 1000, and 5000 comes down to 1000 as well.
    const qint64 speed = wholeScrollSpeed(videoScrollTextSpeed().value_or(0.0));
    setSteppedScrollSpeed(double(std::min<qint64>(speed + 10, 1000)));
}

void ZNProjectSetting::decreaseScrollSpeed()
{
    // The lower limit is 20: from 25 a step gives 20 and not 15, and an unset speed also ends at
    // 20.
    const qint64 speed = wholeScrollSpeed(videoScrollTextSpeed().value_or(0.0));
    setSteppedScrollSpeed(double(std::max<qint64>(speed - 10, 20)));
}

void ZNProjectSetting::toggleFlag(const Attribute<bool>& key)
{
    set(key, std::optional<bool>(!get(key).value_or(false)));
}

void ZNProjectSetting::toggleMode(const Attribute<qint64>& key)
{
    // The modes run 0, 1, 2 and back to 0. An unset mode counts as 0 and becomes 1, as does a
    // stored value outside the cycle, such as 7.
    const qint64 mode = get(key).value_or(0);
    set(key, std::optional<qint64>(mode == 1 ? 2 : mode == 2 ? 0 : 1));
}

// In this family of toggles, on and off settings go through toggleFlag and the keys ending in Mode
// through toggleMode with its three states; choosing the wrong one would not fit the type of the
// key.
void ZNProjectSetting::toggleVideoTriggerDisplay()
{
    toggleFlag(Keys::videoShowTrigger);
}
void ZNProjectSetting::toggleVideoLinePreviewDisplay()
{
    toggleMode(Keys::videoLinePreviewMode);
}
void ZNProjectSetting::toggleVideoTimeCodeDisplay()
{
    toggleFlag(Keys::videoShowTimeCode);
}
void ZNProjectSetting::toggleVideoWaveFormDisplay()
{
    toggleFlag(Keys::videoShowWaveForm);
}
void ZNProjectSetting::toggleVideoScrollingTextDisplay()
{
    toggleFlag(Keys::videoShowScrollLines);
}
// This stores the very key that applyRecordIndicatorDefaultSettingsIfShould tests. Toggled while
// still unset, it marks the group as present and the other defaults are no longer filled in, so
// the migration defaults have to run first. The same holds for the teleprompter's line mode.
void ZNProjectSetting::toggleVideoRecordIndicatorDisplay()
{
    toggleFlag(Keys::videoRecordIndicatorShow);
}
void ZNProjectSetting::toggleVideoCountdownDisplay()
{
    toggleMode(Keys::videoCountdownMode);
}
void ZNProjectSetting::toggleVideoRulerDisplay()
{
    toggleFlag(Keys::videoShowRuler);
}
void ZNProjectSetting::toggleVideoStreamerDisplay()
{
    toggleMode(Keys::videoStreamerLineMode);
}
void ZNProjectSetting::toggleChaseExternalTimecode()
{
    toggleFlag(Keys::chaseExternalTimeCode);
}
void ZNProjectSetting::toggleAudioBlockShowOnTimeline()
{
    toggleFlag(Keys::audioBlockShowOnTimeline);
}
void ZNProjectSetting::toggleVideoTeleprompter()
{
    toggleMode(Keys::videoTelepromptLineMode);
}

QStringList ZNProjectSetting::windowPresetNames()
{
    // The names and windowPresets are parallel lists: index 3 is 768 by 576 in both, so entries
    // have to be added or moved in the two together. They are translated at each call.
    return {QCoreApplication::translate("ZNProjectSetting", "Custom"),
            QCoreApplication::translate("ZNProjectSetting", "640 by 480"),
            QCoreApplication::translate("ZNProjectSetting", "720 by 480 NTSC"),
            QCoreApplication::translate("ZNProjectSetting", "768 by 576 PAL DVD"),
            QCoreApplication::translate("ZNProjectSetting", "1280 by 720 720p"),
            QCoreApplication::translate("ZNProjectSetting", "1920 by 1080 1080p")};
}

QList<QSize> ZNProjectSetting::windowPresets()
{
    // The first entry has no size of its own, as it pairs with the custom choice.
    return {QSize(0, 0), QSize(640, 480), QSize(720, 480), QSize(768, 576), QSize(1280, 720), QSize(1920, 1080)};
}

const std::vector<ZNProjectSettingAttributeInfo>& ZNProjectSetting::attributeTable()
{
// The factory expression is wrapped in a lambda, so it is evaluated each time a default is asked
// for and not when the table is built. A default that depends on the system is thus looked up at
// the moment it is applied.
#define ZN_SETTING_ROW(name, Name, kind, factory, groups)                                                              \
    {#name, ZNSettingKind::kind, []() -> QVariant { return QVariant(factory); }, quint32(groups)},
    static const std::vector<ZNProjectSettingAttributeInfo> table{ZN_PROJECT_SETTING_ATTRIBUTES(ZN_SETTING_ROW)};
#undef ZN_SETTING_ROW
    return table;
}

const ZNProjectSettingAttributeInfo* ZNProjectSetting::attributeInfo(const QString& key)
{
    // The map keeps pointers to rows of the table, which stay valid because that vector is a
    // constant static and is never resized. An unknown key gives null, which callers use to tell
    // settings from other keys.
    static const QHash<QString, const ZNProjectSettingAttributeInfo*> byName = [] {
        QHash<QString, const ZNProjectSettingAttributeInfo*> map;
        for (const auto& row : attributeTable())
            map.insert(QString::fromLatin1(row.name), &row);
        return map;
    }();
    return byName.value(key, nullptr);
}

const char* ZNProjectSetting::groupNotificationName(int bit)
{
    // The position is the bit number of the group, so the order has to follow ZNSettingGroup: a
    // name inserted in the middle shifts all that come after it. Too few names would still compile
    // and leave null entries at the end. Observers match these strings, so their spelling has to
    // stay exactly as it is.
    static constexpr const char* names[G::Count] = {
        "kZNProjectOSDSettingDidChangeNotification",
        "kZNProjectScrollingTextSettingDidChangeNotification",
        "kZNProjectScrollingTriggerSettingDidChangeNotification",
        "kZNProjectScrollingTriggerPositionDidChangeNotification",
        "kZNProjectScrollingTextSpeedDidChangeNotification",
        "kZNProjectScrollingTextDirectionDidChangeNotification",
        "kZNProjectLinePreviewSettingDidChangeNotification",
        "kZNProjectWaveFormSettingDidChangeNotification",
        "kZNProjectTimeCodeSettingDidChangeNotification",
        "kZNProjectCountdownSettingDidChangeNotification",
        "kZNProjectTimelineFollowModeDidChangeNotification",
        "kZNProjectTimelineAudioBlockDisplayDidChangeNotification",
        "kZNProjectRulerSettingDidChangeNotification",
        "kZNProjectStreamerSettingDidChangeNotification",
        "kZNProjectProgressSettingDidChangeNotification",
        "kZNProjectTeleprompSettingtDidChangeNotification",
        "kZNProjectRecordIndicatorSettingtDidChangeNotification",
        "kZNProjectColorTableSettingDidChangeNotification",
        "kZNProjectMaskSettingDidChangeNotification",
        "kZNProjectDoneLineSettingDidChangeNotification",
        "kZNProjectChaseExternalTimecodeDidChangeNotification",
    };
    return bit >= 0 && bit < G::Count ? names[bit] : nullptr;
}

} // namespace zn
