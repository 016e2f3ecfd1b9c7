#include "Models/ZNExactRateMigration.h"

#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Models/ModelsLog.h"
#include "Models/ZNDetectionSymbol.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNTimelineMarker.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QVariantList>

#include <initializer_list>

namespace zn {

namespace {

template <typename Entity, typename T> void scale(ObjectContext& context, const Attribute<T>& key, double ratio)
{
    for (Entity* object : context.fetch<Entity>()) {
        if (const std::optional<T> value = object->get(key))
            object->setPrimitive(key, std::optional<T>(T(*value * ratio)));
    }
}

// The keys of project data that hold times on the project's timeline, entry by entry; a list's
// entries and their "children" (and words) are walked with the rules of their kind.
void scaleKeys(QVariantMap& entry, std::initializer_list<const char*> keys, double ratio)
{
    for (const char* key : keys) {
        const auto found = entry.find(QLatin1String(key));
        if (found == entry.end())
            continue;
        bool ok = false;
        const double value = found->toDouble(&ok);
        if (ok)
            *found = value * ratio;
    }
}

enum class Kind { Scene, FilmedLine, SpokenLine, Word, Marker, DetectionSymbol };

void scaleList(QVariantMap& owner, const char* key, Kind kind, double ratio);

void scaleEntry(QVariantMap& entry, Kind kind, double ratio)
{
    switch (kind) {
    case Kind::Scene:
        scaleKeys(entry, {"start"}, ratio);
        scaleList(entry, "children", Kind::FilmedLine, ratio);
        break;
    case Kind::FilmedLine:
        scaleKeys(entry, {"start"}, ratio);
        scaleList(entry, "children", Kind::SpokenLine, ratio);
        break;
    case Kind::SpokenLine:
        scaleKeys(entry, {"startOffset", "duration"}, ratio);
        scaleList(entry, "words", Kind::Word, ratio);
        break;
    case Kind::Word:
    case Kind::DetectionSymbol:
        scaleKeys(entry, {"start", "duration"}, ratio);
        break;
    case Kind::Marker:
        scaleKeys(entry, {"time"}, ratio);
        break;
    }
}

void scaleList(QVariantMap& owner, const char* key, Kind kind, double ratio)
{
    const auto found = owner.find(QLatin1String(key));
    if (found == owner.end() || found->typeId() != QMetaType::QVariantList)
        return;
    QVariantList list = found->toList();
    for (QVariant& item : list) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap entry = item.toMap();
        scaleEntry(entry, kind, ratio);
        item = std::move(entry);
    }
    *found = std::move(list);
}

} // namespace

double ZNExactRateMigration::countedRateOfStore(float rate, int storedVersion)
{
    if (storedVersion >= kFirstTableSchemaVersion)
        return ZNFramesPerSecondOption::exactFrameRateOf(rate);
    if (storedVersion >= kFirstExactSchemaVersion) {
        // Then only the two NTSC choices of the menu counted exactly, matched as the menu matches.
        const std::pair<float, double> exact[] = {{23.976f, 24000.0 / 1001.0}, {29.97f, 30000.0 / 1001.0}};
        for (const auto& [named, value] : exact)
            if (ZNFramesPerSecondOption({}, named, false, false).frameRateCloseEnoughTo(rate))
                return value;
    }
    return double(rate);
}

double ZNExactRateMigration::ratioFrom(float rate, double countedRate)
{
    // A frame's time was n / counted; it is n / exact now.
    return countedRate / ZNFramesPerSecondOption::exactFrameRateOf(rate);
}

void ZNExactRateMigration::migrate(ObjectContext& context, int storedVersion)
{
    const std::vector<ZNProject*> projects = context.fetch<ZNProject>();
    if (projects.empty())
        return;
    const float rate = projects.front()->masterFrameRate();
    const double ratio = ratioFrom(rate, countedRateOfStore(rate, storedVersion));
    if (ratio == 1.0 || !(ratio > 0.0))
        return;
    qCInfo(lcModels, "Times moved from %f fps to the exact rate (x %.12f)", double(rate), ratio);
    scale<ZNProject>(context, ZNProject::MasterStartOffsetTime, ratio);
    scale<ZNMediaFile>(context, ZNMediaFile::StartOffsetTime, ratio);
    scale<ZNScene>(context, ZNScene::Start, ratio);
    scale<ZNFilmedLine>(context, ZNFilmedLine::Start, ratio);
    scale<ZNSpokenLine>(context, ZNSpokenLine::StartOffset, ratio);
    scale<ZNSpokenLine>(context, ZNSpokenLine::Duration, ratio);
    scale<ZNTimelineMarker>(context, ZNTimelineMarker::Time, ratio);
    scale<ZNDetectionSymbol>(context, ZNDetectionSymbol::Start, ratio);
    scale<ZNDetectionSymbol>(context, ZNDetectionSymbol::Duration, ratio);
}

void ZNExactRateMigration::migrateProjectData(QVariantMap& top)
{
    const auto project = top.find(QStringLiteral("project"));
    if (project == top.end() || project->typeId() != QMetaType::QVariantMap)
        return;
    QVariantMap data = project->toMap();
    bool versioned = false;
    const int version = data.value(QStringLiteral("version")).toInt(&versioned);
    bool rated = false;
    const float rate = data.value(QStringLiteral("fps")).toFloat(&rated);
    if (!versioned || version >= kFirstExactProjectDataVersion || !rated)
        return;
    // Every earlier version counted at the rate as written, as stores of schema version 1 did.
    const double ratio = ratioFrom(rate, countedRateOfStore(rate, 1));
    data.insert(QStringLiteral("version"), kFirstExactProjectDataVersion);
    if (ratio != 1.0 && ratio > 0.0) {
        qCInfo(lcModels, "Project data of version %d moved from %f fps to the exact rate (x %.12f)", version,
               double(rate), ratio);
        scaleKeys(data, {"start", "duration"}, ratio);
        scaleList(top, "scenes", Kind::Scene, ratio);
        scaleList(top, "markers", Kind::Marker, ratio);
        scaleList(top, "detectionSymbols", Kind::DetectionSymbol, ratio);
    }
    top.insert(QStringLiteral("project"), data);
}

} // namespace zn
