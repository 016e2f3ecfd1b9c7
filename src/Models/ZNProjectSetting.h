#pragma once

#include "Common/Defaults/PreferenceProjectDocument.h"
#include "Models/ZNProjectSettingTable.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <type_traits>
#include <vector>

namespace zn {

class ZNProject;

using ZNSettingKind = PreferenceProjectDocument::SettingKind;

template <ZNSettingKind K>
using ZNSettingValueType =
    std::conditional_t<K == ZNSettingKind::Flag, bool,
                       std::conditional_t<K == ZNSettingKind::Integer, qint64,
                                          std::conditional_t<K == ZNSettingKind::Text, QString, double>>>;

// The notification groups of the settings, in the order their notifications are posted.
namespace ZNSettingGroup {
enum : quint32 {
    None = 0,
    OSD = 1u << 0,
    ScrollingText = 1u << 1,
    Trigger = 1u << 2,
    TriggerPosition = 1u << 3,
    Speed = 1u << 4,
    Direction = 1u << 5,
    LinePreview = 1u << 6,
    WaveForm = 1u << 7,
    TimeCode = 1u << 8,
    Countdown = 1u << 9,
    FollowMode = 1u << 10,
    AudioBlocks = 1u << 11,
    Ruler = 1u << 12,
    Streamer = 1u << 13,
    Progress = 1u << 14,
    Teleprompter = 1u << 15,
    RecordIndicator = 1u << 16,
    ColourTable = 1u << 17,
    Mask = 1u << 18,
    DoneLines = 1u << 19,
    Chase = 1u << 20,
};
inline constexpr int Count = 21;
} // namespace ZNSettingGroup

// The colour settings as colours: X(property, CapitalisedProperty, attribute, colour when empty).
#define ZN_PROJECT_SETTING_COLOURS(X)                                                                                  \
    X(videoScrollTextHighlightColorAsSystemColor, VideoScrollTextHighlightColorAsSystemColor,                          \
      videoScrollTextHighlightColor, QColor(255, 255, 0))                                                              \
    X(videoScrollTextColorAsSystemColor, VideoScrollTextColorAsSystemColor, videoScrollTextColor,                      \
      QColor(255, 255, 255))                                                                                           \
    X(videoTriggerColorAsSystemColor, VideoTriggerColorAsSystemColor, videoTriggerColor, QColor(255, 0, 0))            \
    X(videoLinePreviewBackgroundColorAsSystemColor, VideoLinePreviewBackgroundColorAsSystemColor,                      \
      videoLinePreviewBackgroundColor, QColor(0, 0, 255))                                                              \
    X(videoWaveFormColorAsSystemColor, VideoWaveFormColorAsSystemColor, videoWaveFormColor, QColor(255, 255, 255))     \
    X(videoWaveFormBorderColorAsSystemColor, VideoWaveFormBorderColorAsSystemColor, videoWaveFormBorderColor,          \
      QColor(0, 0, 0, 0))                                                                                              \
    X(videoTimeCodeBorderColorAsSystemColor, VideoTimeCodeBorderColorAsSystemColor, videoTimeCodeBorderColor,          \
      QColor(0, 0, 0))                                                                                                 \
    X(videoTimeCodeColorAsSystemColor, VideoTimeCodeColorAsSystemColor, videoTimeCodeColor, QColor(255, 255, 255))     \
    X(videoStreamerColorAsSystemColor, VideoStreamerColorAsSystemColor, videoStreamerColor, QColor(0, 0, 255))         \
    X(videoMaskColorAsSystemColor, VideoMaskColorAsSystemColor, videoMaskColor, QColor(0, 0, 255))                     \
    X(videoProgressColorAsSystemColor, VideoProgressColorAsSystemColor, videoProgressColor, QColor(0, 0, 255))         \
    X(videoProgressBackgroundColorAsSystemColor, VideoProgressBackgroundColorAsSystemColor,                            \
      videoProgressBackgroundColor, QColor(0, 0, 0, 153))                                                              \
    X(videoTelepromptCustomTextColorAsSystemColor, VideoTelepromptCustomTextColorAsSystemColor,                        \
      videoTelepromptCustomTextColor, QColor(255, 255, 255))                                                           \
    X(videoTelepromptBackgroundColorAsSystemColor, VideoTelepromptBackgroundColorAsSystemColor,                        \
      videoTelepromptBackgroundColor, QColor(0, 0, 0))                                                                 \
    X(videoRecordIndicatorColorAsSystemColor, VideoRecordIndicatorColorAsSystemColor, videoRecordIndicatorColor,       \
      QColor(255, 0, 0))

inline constexpr const char* kZNUserSettingsKey = "ZN_USER_SETTINGS";

// One row of the settings table.
struct ZNProjectSettingAttributeInfo {
    const char* name;
    ZNSettingKind kind;
    QVariant (*factoryValue)(); // an invalid QVariant: no value
    quint32 groups; // ZNSettingGroup bits
};

// The settings of one project: overlay, timeline and editor settings and the per-project
// interface state.
class ZNProjectSetting : public ManagedObject {
public:
    struct Keys {
#define ZN_SETTING_KEY(name, Name, kind, factory, groups)                                                              \
    static inline const Attribute<ZNSettingValueType<ZNSettingKind::kind>> name{#name};
        ZN_PROJECT_SETTING_ATTRIBUTES(ZN_SETTING_KEY)
#undef ZN_SETTING_KEY
    };
    static inline const Attribute<QVariantMap> ProjectState{"projectState"};
    static inline const ToOne<ZNProject> Project{"project"};

#define ZN_SETTING_ACCESSORS(name, Name, kind, factory, groups)                                                        \
    std::optional<ZNSettingValueType<ZNSettingKind::kind>> name() const                                                \
    {                                                                                                                  \
        return get(Keys::name);                                                                                        \
    }                                                                                                                  \
    void set##Name(std::optional<ZNSettingValueType<ZNSettingKind::kind>> v)                                           \
    {                                                                                                                  \
        set(Keys::name, v);                                                                                            \
    }
    ZN_PROJECT_SETTING_ATTRIBUTES(ZN_SETTING_ACCESSORS)
#undef ZN_SETTING_ACCESSORS

    std::optional<QVariantMap> projectState() const
    {
        return get(ProjectState);
    }
    void setProjectState(std::optional<QVariantMap> v)
    {
        set(ProjectState, v);
    }
    ZNProject* project() const;
    void setProject(ZNProject* project);

    // --- the settings as a whole
    // The 108 settings that user settings and profiles carry, in table order.
    static QStringList settingKeys();
    // The user's saved settings when there are any, else the factory settings.
    void applySettings();
    void applyDefaultSettings();
    void applyUserSettings();
    // Fills the progress, teleprompter and record-indicator settings of older projects, outside undo.
    void applyMigrationDefaultSettings();
    void applyProgressDefaultSettingsIfShould();
    void applyProgressDefaultSettings();
    void applyTelepromptDefaultSettingsIfShould();
    void applyTelepromptDefaultSettings();
    void applyRecordIndicatorDefaultSettingsIfShould();
    void applyRecordIndicatorDefaultSettings();
    // The saved settings (under kZNUserSettingsKey, as JSON with null for an empty setting and
    // "updatedAt" as a date), or nothing when none can be read.
    static std::optional<QVariantMap> userSettings();
    void storeUserSettings() const;
    static void removeUserSettings();

    // Posts the groups' notifications of a changed setting, then re-announces the derived
    // properties that depend on it.
    void didChangeValue(const QString& key) override;

    // --- derived values
#define ZN_SETTING_COLOUR_ACCESSORS(property, Property, attribute, fallback)                                           \
    QColor property() const;                                                                                           \
    void set##Property(const QColor& colour);
    ZN_PROJECT_SETTING_COLOURS(ZN_SETTING_COLOUR_ACCESSORS)
#undef ZN_SETTING_COLOUR_ACCESSORS
    QFont videoScrollingTextFont() const;
    QFont videoTimeCodeFontAsSystemFont() const;
    // 500 / speed. A speed that is not positive has no time: 0; a time that is not positive is
    // refused (the speed stays).
    double videoScrollingSpeedInTime() const;
    void setVideoScrollingSpeedInTime(double time);
    double videoTelepromptScrollingSpeedInTime() const;
    void setVideoTelepromptScrollingSpeedInTime(double time);
    void increaseScrollSpeed();
    void decreaseScrollSpeed();
    void toggleVideoTriggerDisplay();
    void toggleVideoLinePreviewDisplay();
    void toggleVideoTimeCodeDisplay();
    void toggleVideoWaveFormDisplay();
    void toggleVideoScrollingTextDisplay();
    void toggleVideoRecordIndicatorDisplay();
    void toggleVideoCountdownDisplay();
    void toggleVideoRulerDisplay();
    void toggleVideoStreamerDisplay();
    void toggleChaseExternalTimecode();
    void toggleAudioBlockShowOnTimeline();
    void toggleVideoTeleprompter();
    static QStringList windowPresetNames();
    static QList<QSize> windowPresets();

    // Every stored setting in table order, timelineZoomScale and windowSize included.
    static const std::vector<ZNProjectSettingAttributeInfo>& attributeTable();
    static const ZNProjectSettingAttributeInfo* attributeInfo(const QString& key);
    // The notification names of the groups, indexed by bit position.
    static const char* groupNotificationName(int bit);
    // The colour properties by name, for the model's computed properties.
    static QColor colourProperty(const ZNProjectSetting& setting, const QString& name, bool* known = nullptr);
    static bool setColourProperty(ZNProjectSetting& setting, const QString& name, const QColor& colour);
    static QStringList colourPropertyNames();

private:
    void setFactoryValues(const QStringList& keys);
    void setSteppedScrollSpeed(double speed);
    void toggleFlag(const Attribute<bool>& key);
    void toggleMode(const Attribute<qint64>& key);
};

} // namespace zn
