#include "Models/ZNProjectSetting.h"

#include "Models/ZNProject.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>

namespace zn {

namespace {

namespace G = ZNSettingGroup;

// A factory value written in single precision, as the settings have always held them.
QVariant single(double v)
{
    return QVariant(double(float(v)));
}

QVariant text(const char* v)
{
    return QVariant(QString::fromLatin1(v));
}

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
    return QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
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

const std::vector<ZNProjectSettingAttributeInfo>& ZNProjectSetting::attributeTable()
{
#define ZN_SETTING_ROW(name, Name, kind, factory, groups) \
    {#name, ZNSettingKind::kind, []() -> QVariant { return QVariant(factory); }, quint32(groups)},
    static const std::vector<ZNProjectSettingAttributeInfo> table{ZN_PROJECT_SETTING_ATTRIBUTES(ZN_SETTING_ROW)};
#undef ZN_SETTING_ROW
    return table;
}

const ZNProjectSettingAttributeInfo* ZNProjectSetting::attributeInfo(const QString& key)
{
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
