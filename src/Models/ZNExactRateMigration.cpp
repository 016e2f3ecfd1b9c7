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

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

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

// The times of project data that name frames: starts and marks, not lengths nor words.
void collectFrameTimes(const QVariantMap& entry, Kind kind, std::vector<double>& times)
{
    const char* key = kind == Kind::Marker ? "time" : "start";
    if (kind == Kind::Scene || kind == Kind::FilmedLine || kind == Kind::Marker || kind == Kind::DetectionSymbol) {
        bool ok = false;
        const double value = entry.value(QLatin1String(key)).toDouble(&ok);
        if (ok)
            times.push_back(value);
    }
    const Kind children = kind == Kind::Scene ? Kind::FilmedLine : Kind::SpokenLine;
    if (kind != Kind::Scene && kind != Kind::FilmedLine)
        return;
    for (const QVariant& child : entry.value(QStringLiteral("children")).toList())
        if (child.typeId() == QMetaType::QVariantMap)
            collectFrameTimes(child.toMap(), children, times);
}

void collectFrameTimes(const QVariantMap& top, const char* key, Kind kind, std::vector<double>& times)
{
    for (const QVariant& item : top.value(QLatin1String(key)).toList())
        if (item.typeId() == QMetaType::QVariantMap)
            collectFrameTimes(item.toMap(), kind, times);
}

bool onFrame(double seconds, double rate)
{
    const double frames = seconds * rate;
    // Below the 1e-6 of a frame per frame counted that parts the two rates from the second frame
    // on, far above what a double of a day's frames loses.
    return std::fabs(frames - std::round(frames)) < 1e-7;
}

} // namespace

bool ZNExactRateMigration::projectDataCountsExactly(const QVariantMap& top, float rate)
{
    const double exact = ZNFramesPerSecondOption::exactFrameRateOf(rate);
    const double counted = countedRateOfStore(rate, 1);
    if (exact == counted)
        return true;
    std::vector<double> times;
    const QVariantMap project = top.value(QStringLiteral("project")).toMap();
    if (bool ok = false; project.contains(QStringLiteral("start"))) {
        const double start = project.value(QStringLiteral("start")).toDouble(&ok);
        if (ok)
            times.push_back(start);
    }
    collectFrameTimes(top, "scenes", Kind::Scene, times);
    collectFrameTimes(top, "markers", Kind::Marker, times);
    collectFrameTimes(top, "detectionSymbols", Kind::DetectionSymbol, times);
    // Only times on one count's frames and not the other's tell: near zero both agree, and a
    // time dragged off every frame says nothing.
    qsizetype exactOnly = 0, countedOnly = 0;
    for (const double t : times) {
        const bool onExact = onFrame(t, exact);
        const bool onCounted = onFrame(t, counted);
        exactOnly += onExact && !onCounted;
        countedOnly += onCounted && !onExact;
    }
    return exactOnly > countedOnly;
}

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
    // Version 1 counted at the rate as written, as stores of schema version 1 did; but the builds
    // that counted 23.976 and 29.97 exactly, before every rate was, still wrote version 1. Their
    // data sits on the exact rate's frames and stays where it is.
    const bool exactAlready = projectDataCountsExactly(top, rate);
    const double ratio = exactAlready ? 1.0 : ratioFrom(rate, countedRateOfStore(rate, 1));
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
