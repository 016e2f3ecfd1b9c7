#pragma once

#include "Common/Defaults/PreferenceProjectDocument.h"
#include "Models/ZNProjectSettingTable.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QString>
#include <QVariantMap>

#include <optional>
#include <type_traits>
#include <vector>

namespace zn {

class ZNProject;

using ZNSettingKind = PreferenceProjectDocument::SettingKind;

template <ZNSettingKind K>
using ZNSettingValueType = std::conditional_t<
    K == ZNSettingKind::Flag, bool,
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

// One row of the settings table.
struct ZNProjectSettingAttributeInfo {
    const char* name;
    ZNSettingKind kind;
    QVariant (*factoryValue)(); // an invalid QVariant: no value
    quint32 groups;             // ZNSettingGroup bits
};

// The settings of one project: overlay, timeline and editor settings and the per-project
// interface state.
class ZNProjectSetting : public ManagedObject {
public:
    struct Keys {
#define ZN_SETTING_KEY(name, Name, kind, factory, groups) \
    static inline const Attribute<ZNSettingValueType<ZNSettingKind::kind>> name{#name};
        ZN_PROJECT_SETTING_ATTRIBUTES(ZN_SETTING_KEY)
#undef ZN_SETTING_KEY
    };
    static inline const Attribute<QVariantMap> ProjectState{"projectState"};
    static inline const ToOne<ZNProject> Project{"project"};

#define ZN_SETTING_ACCESSORS(name, Name, kind, factory, groups)                                         \
    std::optional<ZNSettingValueType<ZNSettingKind::kind>> name() const { return get(Keys::name); }       \
    void set##Name(std::optional<ZNSettingValueType<ZNSettingKind::kind>> v) { set(Keys::name, v); }
    ZN_PROJECT_SETTING_ATTRIBUTES(ZN_SETTING_ACCESSORS)
#undef ZN_SETTING_ACCESSORS

    std::optional<QVariantMap> projectState() const { return get(ProjectState); }
    void setProjectState(std::optional<QVariantMap> v) { set(ProjectState, v); }
    ZNProject* project() const;
    void setProject(ZNProject* project);

    // Every stored setting in table order, timelineZoomScale and windowSize included.
    static const std::vector<ZNProjectSettingAttributeInfo>& attributeTable();
    static const ZNProjectSettingAttributeInfo* attributeInfo(const QString& key);
    // The notification names of the groups, indexed by bit position.
    static const char* groupNotificationName(int bit);
};

} // namespace zn
